/*
 * Builds the one-member JSON object that carries an error message, escaped by the writer.
 */
#include "tools/devserver/json_writer.h"

namespace devserver {

std::string ErrorJson(std::string_view message) {
    JsonWriter json;
    json->StartObject();
    json.Key("error");
    json.String(message);
    json->EndObject();
    return json.Text();
}

}  // namespace devserver

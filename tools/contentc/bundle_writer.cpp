/*
 * Packs files into a zip archive through libzip and returns the archive as a string. The files are
 * sorted, added one by one with a chosen compression and fixed metadata, and written when the
 * archive is closed. The result is then read back from the scratch file, which is removed. Errors
 * while adding or closing share one lambda that discards the archive, deletes the scratch file and
 * throws.
 */
#include "tools/contentc/bundle_writer.h"

#include <zip.h>

#include <algorithm>
#include <system_error>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"

namespace contentc {
namespace {

using engine::content::ContentError;

// 2000-01-01 00:00:00 UTC: any fixed time will do, it only has to be the same every build.
constexpr time_t kFixedTime = 946684800;

// Decides between storing and deflating. The name is lower-cased first, so "Icon.PNG" matches
// ".png".
bool AlreadyCompressed(const std::string& path) {
    static const char* kExtensions[] = {".png", ".jpg", ".jpeg", ".ogg", ".mp3", ".webp", ".zip", ".gz"};
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return lower.ends_with(e); });
}

}  // namespace

std::string WriteBundle(std::vector<BundleFile> files, const std::filesystem::path& scratchFile) {
    std::sort(files.begin(), files.end(), [](const BundleFile& a, const BundleFile& b) { return a.path < b.path; });
    int error = 0;
    zip_t* z = zip_open(scratchFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw ContentError("cannot create bundle " + scratchFile.string());
    auto fail = [&](const std::string& why) {
        // The message is built first because zip_discard frees z, and the error text with it.
        const std::string message = why + ": " + zip_strerror(z);
        zip_discard(z);
        std::error_code ec;
        std::filesystem::remove(scratchFile, ec);
        throw ContentError(message);
    };
    for (const BundleFile& f : files) {
        // The final 0 tells libzip not to free the buffer, which still belongs to the vector.
        zip_source_t* source = zip_source_buffer(z, f.bytes.data(), f.bytes.size(), 0);
        if (!source) fail("cannot add " + f.path);
        const zip_int64_t index = zip_file_add(z, f.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds, so here it must be freed by
            // hand.
            zip_source_free(source);
            fail("cannot add " + f.path);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(z, i, AlreadyCompressed(f.path) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_mtime(z, i, kFixedTime, 0) != 0 ||
            zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
            fail("cannot add " + f.path);
    }
    // The buffers above must live until here: libzip reads them when it writes the archive.
    if (zip_close(z) != 0) fail("cannot write bundle " + scratchFile.string());
    std::string bytes = engine::content::ReadWholeFile(scratchFile);
    std::error_code ec;
    std::filesystem::remove(scratchFile, ec);
    return bytes;
}

}  // namespace contentc

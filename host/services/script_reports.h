#pragma once
// Reports of the platform services for the scripts. A service may answer while the scripts are being
// restarted (between the old runtime's cleanup and the new one's "app" table); such a report is held and
// delivered, in order, once the new runtime's "app" table exists, instead of reaching a runtime that is
// gone or none at all.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/frame_service.h"
#include "engine/script/script_ref.h"

namespace host {

class ScriptReports : public engine::FrameService {
public:
    static ScriptReports& Instance();
    ~ScriptReports() override;

    // The table "app".<name> of the running scripts; null while there is none.
    static engine::script::ScriptTable AppTable(std::string_view name);
    // True while a runtime with an "app" table runs.
    static bool ScriptsReady();

    // Runs `report` now when the scripts are ready and nothing is held before it; otherwise holds it until
    // they are. A held report is retried each frame; `what` names it in the log if the process ends first.
    void Deliver(std::string what, std::function<void()> report);
    size_t Held() const { return _held.size(); }
    void Clear() { _held.clear(); }

    void DeliverCompletions() override;

private:
    struct Report {
        std::string what;
        std::function<void()> run;
    };
    void Flush();
    std::vector<Report> _held;
    bool _registered = false;
};

}  // namespace host

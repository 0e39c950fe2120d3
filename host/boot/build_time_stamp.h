#pragma once
// The build's date and four-part version. The build part counts days since 1 January 2000 and the revision
// two-second steps since midnight (UTC) of the build day; both are fixed when the build is configured.
#include <string>

namespace host {

struct BuildVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int build = 0;
    int revision = 0;
};

// The version this program was built as (host/boot/build_version.h, generated at configure time).
const BuildVersion& ProgramBuildVersion();

// "major.minor.build.revision".
std::string VersionText(const BuildVersion& version);

// "MM/dd/yyyy HH:mm:ss" of 2000-01-01 00:00:00 + build days + revision x 2 seconds, a blank, and the
// dotted version: 1.0.7000.21600 -> "03/02/2019 12:00:00 1.0.7000.21600".
std::string FormatBuildTimeStamp(int majorVersion, int minorVersion, int build, int revision);
std::string FormatBuildTimeStamp(const BuildVersion& version);

}  // namespace host

#include "engine/core/component.h"
#include "engine/ui/text_label.h"

// Prints the build's date and version on a text label when it starts.
class BuildTimeStamp : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<BuildTimeStamp>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<BuildTimeStamp>(); }

    engine::ObjectRef<engine::ui::TextLabel> timeStamp;

protected:
    void OnStart() override;
};

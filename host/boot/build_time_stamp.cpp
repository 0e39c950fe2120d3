/*
 * Turns the four version numbers fixed at configure time into a readable date, time and dotted
 * version, and puts that text on a label when the component starts. The formatting is plain
 * arithmetic on its arguments, without clock or time zone.
 */
#include "host/boot/build_time_stamp.h"

#include <chrono>
#include <cstdio>

#include "host/boot/build_version.h"

namespace host {

const BuildVersion& ProgramBuildVersion() {
    static const BuildVersion version{host::kBuildVersionMajor, host::kBuildVersionMinor, host::kBuildVersionBuild,
                                      host::kBuildVersionRevision};
    return version;
}

std::string VersionText(const BuildVersion& version) {
    return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
           std::to_string(version.build) + "." + std::to_string(version.revision);
}

std::string FormatBuildTimeStamp(int majorVersion, int minorVersion, int build, int revision) {
    using namespace std::chrono;
    const sys_seconds epoch = sys_days{year{2000} / January / 1};
    // Build 59 with revision 5400 is 59 days and 10800 seconds after the epoch: 02/29/2000
    // 03:00:00. The revision is widened before doubling so that a large one cannot overflow an
    // int.
    const sys_seconds stamp = epoch + days{build} + seconds{int64_t{revision} * 2};
    // Rounds towards the earlier day, so the time of day left over is never negative.
    const sys_days day = floor<days>(stamp);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{stamp - day};

    char text[96];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d %02d:%02d:%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(text) + " " + VersionText({majorVersion, minorVersion, build, revision});
}

std::string FormatBuildTimeStamp(const BuildVersion& version) {
    return FormatBuildTimeStamp(version.majorVersion, version.minorVersion, version.build, version.revision);
}

}  // namespace host

void BuildTimeStamp::Describe(engine::ClassBuilder<BuildTimeStamp>& c) {
    c.Name("BuildTimeStamp").Base<engine::Component>().Field("timeStamp", &BuildTimeStamp::timeStamp);
}

void BuildTimeStamp::OnStart() {
    // An unset label reference leaves nothing to do.
    if (auto* label = timeStamp.Get()) label->text = host::FormatBuildTimeStamp(host::ProgramBuildVersion());
}

/*
 * Builds the simulated platform services from the sections of platform.json and keeps the
 * process's current service of each kind in one shared static. MakeSimulatedPlatformServices fills
 * an options struct from a section, constructs the service from it, and for some services then
 * scripts the answers through ReadOutcomes. It installs nothing itself: the caller passes the
 * result to InstallPlatformServices, so a file that makes it throw leaves the installed services
 * as they were. The Current functions return references into the shared slots, filling an empty
 * slot first, so such a reference lasts only until its slot is replaced or reset.
 */
#include "engine/services/platform_services.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "engine/platform/device.h"
#include "engine/services/outcome_reader.h"
#include "engine/services/simulated_ads.h"
#include "engine/services/simulated_analytics.h"
#include "engine/services/simulated_attribution.h"
#include "engine/services/simulated_notifications.h"
#include "engine/services/simulated_share.h"
#include "engine/services/simulated_store.h"

namespace engine::services {

namespace {

namespace fs = std::filesystem;
using detail::Reader;
using detail::ReadOutcomes;

// Adds the recorder to the replaceable services. It sits outside PlatformServices because the
// factory does not build one and InstallPlatformServices does not touch it.
struct Installed : PlatformServices {
    std::unique_ptr<GifRecorder> recorder;
};

// A function-local static is constructed on the first call, so code that runs during static
// initialisation in another source file can already ask for a service.
Installed& State() {
    static Installed installed;
    return installed;
}

// Fills the options in declaration order: the device's identifier, then an empty data directory,
// receipt key and back-end address. Without a directory no ledger, events or schedule file is set.
SimulatedServiceOptions DefaultOptions() {
    return {engine::platform::Device::Facts().uniqueIdentifier, {}, {}, {}};
}

// Serialises a parsed value back to JSON text. The return value is a copy, which it must be
// because the buffer dies with the call; the writer escapes control characters, so no embedded
// zero cuts the text short.
std::string Json(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    value.Accept(w);
    return buffer.GetString();
}

// Returns the service in the slot, building a default one if the slot is empty. The factory makes
// a complete set each time; the one service of type T is moved out and the other five are
// destroyed on leaving the block, so filling one slot never disturbs another.
template <class T>
T& Make(std::unique_ptr<T>& slot) {
    if (!slot) {
        PlatformServices made = MakeSimulatedPlatformServices({}, DefaultOptions());
        // The test has to be constexpr: the branches for other types would assign a pointer of the
        // wrong type to the slot and must be discarded before they are compiled.
        if constexpr (std::is_same_v<T, Store>) slot = std::move(made.store);
        if constexpr (std::is_same_v<T, AdNetwork>) slot = std::move(made.ads);
        if constexpr (std::is_same_v<T, AnalyticsService>) slot = std::move(made.analytics);
        if constexpr (std::is_same_v<T, AttributionService>) slot = std::move(made.attribution);
        if constexpr (std::is_same_v<T, NotificationManager>) slot = std::move(made.notifications);
        if constexpr (std::is_same_v<T, ShareSheet>) slot = std::move(made.share);
    }
    return *slot;
}

// Reads the part of the section that the store needs at construction. Absent members leave the
// options untouched, so the caller's receipt key survives unless the file names its own. The
// outcome names are listed as known too, since ReadStoreOutcomes reads them from the same section
// later.
void ReadStore(const Reader& r, const fs::path& file, SimulatedStoreOptions& options) {
    r.WarnUnknown({"receiptKey", "subscriptionSeconds", "products", "initialize", "purchase", "restore"});
    if (auto key = r.String("receiptKey")) options.receiptKey = *key;
    if (auto seconds = r.Integer("subscriptionSeconds")) options.subscriptionSeconds = *seconds;
    if (const rapidjson::Value* products = r.Find("products")) {
        if (!products->IsArray()) detail::ThrowPlatformJsonError(file, r.Path("products"), "must be an array");
        for (rapidjson::SizeType i = 0; i < products->Size(); ++i) {
            // The index goes into the path so that an error points at one entry: the second
            // product is reported under the section's products path followed by [1].
            const std::string path = r.Path("products") + "[" + std::to_string(i) + "]";
            if (!(*products)[i].IsObject()) detail::ThrowPlatformJsonError(file, path, "must be an object");
            const Reader p((*products)[i], file, path);
            p.WarnUnknown({"id", "title", "price", "currency", "available"});
            SimulatedProduct product;
            auto id = p.String("id");
            // The id is the one mandatory member, and an empty string counts as missing. An entry
            // with just an id becomes an available product priced 0.99 USD with an empty title.
            if (!id || id->empty()) detail::ThrowPlatformJsonError(file, p.Path("id"), "must be a product id");
            product.id = *id;
            product.title = p.String("title").value_or("");
            product.price = p.Number("price").value_or(0.99);
            product.currency = p.String("currency").value_or("USD");
            product.available = p.Bool("available").value_or(true);
            options.products.push_back(product);
        }
    }
}

// Needs a constructed store, because the outcomes go into the lists the store itself owns. Each
// lambda turns one outcome object into the matching struct.
void ReadStoreOutcomes(const Reader& r, const fs::path& file, SimulatedStore& store) {
    ReadOutcomes(r, "initialize", file, store.InitOutcomes(),
                 std::function<SimulatedInitOutcome(const Reader&)>([](const Reader& o) {
                     o.WarnUnknown({"result", "frames"});
                     using F = std::optional<InitializationFailure>;
                     // The numbers are cast straight to InitializationFailure below, so they must
                     // stay equal to that enum's values. Success has no enumerator there and uses
                     // -1, which becomes an empty optional: "noProducts" yields 1 and a set
                     // failure, "success" yields -1 and none.
                     static constexpr std::pair<const char*, int> kResults[] = {
                         {"success", -1}, {"unavailable", 0}, {"noProducts", 1}, {"appNotKnown", 2}};
                     SimulatedInitOutcome outcome;
                     const int result = o.Choice("result", kResults, -1);
                     outcome.failure = result < 0 ? F{} : F{static_cast<InitializationFailure>(result)};
                     // A count of 0 keeps the delay the outcome struct starts with. The other
                     // outcome readers treat frames the same way.
                     if (int frames = o.Frames()) outcome.frames = frames;
                     return outcome;
                 }));
    ReadOutcomes(
        r, "purchase", file, store.PurchaseOutcomes(),
        std::function<SimulatedPurchaseOutcome(const Reader&)>([](const Reader& o) {
            o.WarnUnknown({"result", "reason", "description", "approve", "frames", "approvalFrames"});
            using K = SimulatedPurchaseOutcome::Kind;
            static constexpr std::pair<const char*, K> kResults[] = {
                {"success", K::Success}, {"cancel", K::Cancel}, {"failed", K::Failure}, {"deferred", K::Deferred}};
            using P = PurchaseFailure;
            static constexpr std::pair<const char*, P> kReasons[] = {
                {"PurchasingUnavailable", P::PurchasingUnavailable},
                {"ExistingPurchasePending", P::ExistingPurchasePending},
                {"ProductUnavailable", P::ProductUnavailable},
                {"SignatureInvalid", P::SignatureInvalid},
                {"UserCancelled", P::UserCancelled},
                {"PaymentDeclined", P::PaymentDeclined},
                {"DuplicateTransaction", P::DuplicateTransaction},
                {"Unknown", P::Unknown}};
            SimulatedPurchaseOutcome outcome;
            outcome.kind = o.Choice("result", kResults, K::Success);
            // The reason is read whatever the result is, and falls back to Unknown.
            outcome.reason = o.Choice("reason", kReasons, P::Unknown);
            outcome.description = o.String("description").value_or("");
            outcome.approve = o.Bool("approve").value_or(true);
            if (int frames = o.Frames()) outcome.frames = frames;
            // Here presence decides, not the value: an explicit 0 replaces the default, whereas a
            // 0 from Frames() would not.
            if (auto frames = o.Integer("approvalFrames")) outcome.approvalFrames = static_cast<int>(*frames);
            return outcome;
        }));
    ReadOutcomes(r, "restore", file, store.RestoreOutcomes(),
                 std::function<SimulatedRestoreOutcome(const Reader&)>([](const Reader& o) {
                     o.WarnUnknown({"result", "frames"});
                     static constexpr std::pair<const char*, bool> kResults[] = {{"success", true}, {"failed", false}};
                     SimulatedRestoreOutcome outcome;
                     outcome.success = o.Choice("result", kResults, true);
                     if (int frames = o.Frames()) outcome.frames = frames;
                     return outcome;
                 }));
}

// Each half falls back on its own: an object with only "message" keeps the fallback's error name
// and replaces just the text.
AdError ReadAdError(const Reader& o, AdError fallback) {
    return {o.String("error").value_or(fallback.name), o.String("message").value_or(fallback.message)};
}

// Ads have no construction options, so one pass over the finished network is enough. Error and
// message are read for successful results as well, where they have no effect.
void ReadAds(const Reader& r, const fs::path& file, SimulatedAdNetwork& ads) {
    r.WarnUnknown({"initialize", "load", "show"});
    ReadOutcomes(r, "initialize", file, ads.InitOutcomes(),
                 std::function<SimulatedAdInitOutcome(const Reader&)>([](const Reader& o) {
                     o.WarnUnknown({"result", "error", "message", "frames"});
                     static constexpr std::pair<const char*, bool> kResults[] = {{"success", true}, {"failed", false}};
                     SimulatedAdInitOutcome outcome;
                     outcome.success = o.Choice("result", kResults, true);
                     outcome.error = ReadAdError(o, outcome.error);
                     if (int frames = o.Frames()) outcome.frames = frames;
                     return outcome;
                 }));
    ReadOutcomes(r, "load", file, ads.LoadOutcomes(),
                 std::function<SimulatedAdLoadOutcome(const Reader&)>([](const Reader& o) {
                     o.WarnUnknown({"result", "error", "message", "frames"});
                     using K = SimulatedAdLoadOutcome::Kind;
                     static constexpr std::pair<const char*, K> kResults[] = {
                         {"loaded", K::Loaded}, {"noFill", K::NoFill}, {"failed", K::Failed}};
                     SimulatedAdLoadOutcome outcome;
                     outcome.kind = o.Choice("result", kResults, K::Loaded);
                     outcome.error = ReadAdError(o, outcome.error);
                     if (int frames = o.Frames()) outcome.frames = frames;
                     return outcome;
                 }));
    ReadOutcomes(r, "show", file, ads.ShowOutcomes(),
                 std::function<SimulatedAdShowOutcome(const Reader&)>([](const Reader& o) {
                     o.WarnUnknown({"result", "error", "message", "frames"});
                     using K = SimulatedAdShowOutcome::Kind;
                     static constexpr std::pair<const char*, K> kResults[] = {
                         {"rewarded", K::Rewarded}, {"closed", K::Closed}, {"failed", K::Failed}, {"stuck", K::Stuck}};
                     SimulatedAdShowOutcome outcome;
                     outcome.kind = o.Choice("result", kResults, K::Rewarded);
                     outcome.error = ReadAdError(o, outcome.error);
                     if (int frames = o.Frames()) outcome.frames = frames;
                     return outcome;
                 }));
}

}  // namespace

PlatformServices MakeSimulatedPlatformServices(const fs::path& platformJson, const SimulatedServiceOptions& options) {
    std::optional<rapidjson::Document> document = engine::platform::LoadPlatformJson(platformJson);
    // Yields null when there is no document or the section is absent. The pointer refers into the
    // document, so it is valid only within this function; the services must receive copies of what
    // they keep.
    auto section = [&](const char* name) -> const rapidjson::Value* {
        return document ? engine::platform::PlatformSection(*document, platformJson, name) : nullptr;
    };
    const fs::path& file = platformJson;

    SimulatedStoreOptions storeOptions;
    // The check matters because joining an empty path with "store.db" gives a relative path, which
    // would put the file in the working directory. The events and notification files are guarded
    // for the same reason.
    if (!options.dataDir.empty()) storeOptions.ledgerFile = options.dataDir / "store.db";
    storeOptions.receiptKey = options.receiptKey;
    const rapidjson::Value* storeSection = section("store");
    // The store section is read twice: first for the options the constructor takes, then, once the
    // store exists, for its scripted outcomes.
    if (storeSection) ReadStore(Reader(*storeSection, file, "store"), file, storeOptions);
    // The fallback comes last, after the caller's key and the file's key have both had their turn.
    if (storeOptions.receiptKey.empty()) storeOptions.receiptKey = "unsigned";
    auto store = std::make_unique<SimulatedStore>(storeOptions);
    if (storeSection) ReadStoreOutcomes(Reader(*storeSection, file, "store"), file, *store);

    auto ads = std::make_unique<SimulatedAdNetwork>();
    if (const rapidjson::Value* s = section("ads")) ReadAds(Reader(*s, file, "ads"), file, *ads);

    SimulatedAnalyticsOptions analyticsOptions;
    analyticsOptions.deviceId = options.deviceId;
    if (!options.dataDir.empty()) analyticsOptions.eventsFile = options.dataDir / "analytics.jsonl";
    // Both addresses start from the common back end, and the section can override either one
    // alone. Naming only "intake" leaves remote config on the back end's address.
    analyticsOptions.intakeAddress = options.backendAddress;
    analyticsOptions.remoteConfigAddress = options.backendAddress;
    // Stays empty when there is no analytics section, which leaves the service's own default
    // answer in place. A section without "dependencies" sets Available explicitly.
    std::optional<DependencyStatus> dependencies;
    if (const rapidjson::Value* s = section("analytics")) {
        const Reader r(*s, file, "analytics");
        r.WarnUnknown({"dependencies", "intake", "remoteConfig", "batchSize"});
        using D = DependencyStatus;
        static constexpr std::pair<const char*, D> kStatuses[] = {
            {"Available", D::Available},
            {"UnavailableDisabled", D::UnavailableDisabled},
            {"UnavailableInvalid", D::UnavailableInvalid},
            {"UnavailableMissing", D::UnavailableMissing},
            {"UnavailablePermission", D::UnavailablePermission},
            {"UnavailableUpdaterequired", D::UnavailableUpdaterequired},
            {"UnavailableUpdating", D::UnavailableUpdating},
            {"UnavailableOther", D::UnavailableOther}};
        dependencies = r.Choice("dependencies", kStatuses, D::Available);
        if (auto a = r.String("intake")) analyticsOptions.intakeAddress = *a;
        if (auto a = r.String("remoteConfig")) analyticsOptions.remoteConfigAddress = *a;
        // Zero and negative sizes are ignored and keep the default; the test also has to precede
        // the cast, which would turn -1 into a huge unsigned number.
        if (auto n = r.Integer("batchSize"); n && *n > 0) analyticsOptions.batchSize = static_cast<size_t>(*n);
    }
    auto analytics = std::make_unique<SimulatedAnalytics>(analyticsOptions);
    // Set as the default and not queued, so the status answers repeated checks instead of just the
    // first.
    if (dependencies) analytics->DependencyOutcomes().SetDefault({*dependencies, 1});

    SimulatedAttributionOptions attributionOptions;
    attributionOptions.deviceId = options.deviceId;
    attributionOptions.address = options.backendAddress;
    if (const rapidjson::Value* s = section("attribution")) {
        const Reader r(*s, file, "attribution");
        r.WarnUnknown({"address", "conversionData", "appOpen", "inviteFails"});
        if (auto a = r.String("address")) attributionOptions.address = *a;
        // The service takes its data as JSON text, so the parsed value is written out again. An
        // absent member keeps the option's default.
        if (const rapidjson::Value* v = r.Find("conversionData")) attributionOptions.conversionData = Json(*v);
        if (const rapidjson::Value* v = r.Find("appOpen")) attributionOptions.appOpenData = Json(*v);
        attributionOptions.inviteFails = r.Bool("inviteFails").value_or(false);
    }
    auto attribution = std::make_unique<SimulatedAttribution>(attributionOptions);

    SimulatedNotificationOptions notificationOptions;
    if (!options.dataDir.empty()) notificationOptions.stateFile = options.dataDir / "notifications.json";
    auto notifications = std::make_unique<SimulatedNotifications>(notificationOptions);

    auto share = std::make_unique<SimulatedShareSheet>();
    if (document && document->HasMember("share")) {
        const rapidjson::Value& s = (*document)["share"];
        // The share section is itself the outcome, or an array of them, while ReadOutcomes looks
        // up a named member. Wrapping it in an object under "share" lets the same reader serve.
        // The value is deep-copied with the scratch allocator because RapidJSON moves values on
        // insertion, which would otherwise empty the document's own.
        rapidjson::Value wrapper(rapidjson::kObjectType);
        rapidjson::Document scratch;
        wrapper.AddMember("share", rapidjson::Value(s, scratch.GetAllocator()), scratch.GetAllocator());
        ReadOutcomes(Reader(wrapper, file, ""), "share", file, share->Outcomes(),
                     std::function<SimulatedShareOutcome(const Reader&)>([](const Reader& o) {
                         o.WarnUnknown({"result", "error", "frames"});
                         static constexpr std::pair<const char*, ShareResult> kResults[] = {
                             {"shared", ShareResult::Shared},
                             {"cancelled", ShareResult::Cancelled},
                             {"failed", ShareResult::Failed}};
                         SimulatedShareOutcome outcome;
                         outcome.result = o.Choice("result", kResults, ShareResult::Shared);
                         outcome.error = o.String("error").value_or(outcome.error);
                         if (int frames = o.Frames()) outcome.frames = frames;
                         return outcome;
                     }));
    }
    return {std::move(store),       std::move(ads),           std::move(analytics),
            std::move(attribution), std::move(notifications), std::move(share)};
}

// Null members are skipped and leave the current service in place, so a partly filled set can be
// installed. Replacing a service destroys the old one and invalidates references to it.
void InstallPlatformServices(PlatformServices services) {
    Installed& s = State();
    if (services.store) s.store = std::move(services.store);
    if (services.ads) s.ads = std::move(services.ads);
    if (services.analytics) s.analytics = std::move(services.analytics);
    if (services.attribution) s.attribution = std::move(services.attribution);
    if (services.notifications) s.notifications = std::move(services.notifications);
    if (services.share) s.share = std::move(services.share);
}

Store& CurrentStore() {
    return Make(State().store);
}
AdNetwork& CurrentAdNetwork() {
    return Make(State().ads);
}
AnalyticsService& CurrentAnalytics() {
    return Make(State().analytics);
}
AttributionService& CurrentAttribution() {
    return Make(State().attribution);
}
NotificationManager& CurrentNotifications() {
    return Make(State().notifications);
}
ShareSheet& CurrentShareSheet() {
    return Make(State().share);
}
// The recorder has a default constructor and no simulated variant, so it is created here directly
// and not through Make.
GifRecorder& CurrentRecorder() {
    auto& slot = State().recorder;
    if (!slot) slot = std::make_unique<GifRecorder>();
    return *slot;
}
// Unlike InstallPlatformServices, the single installers also accept null: that empties the slot,
// and the next CurrentStore() call builds a default store.
void InstallStore(std::unique_ptr<Store> store) {
    State().store = std::move(store);
}
void InstallAdNetwork(std::unique_ptr<AdNetwork> ads) {
    State().ads = std::move(ads);
}
void InstallAnalytics(std::unique_ptr<AnalyticsService> analytics) {
    State().analytics = std::move(analytics);
}
void InstallAttribution(std::unique_ptr<AttributionService> attribution) {
    State().attribution = std::move(attribution);
}
void InstallNotifications(std::unique_ptr<NotificationManager> notifications) {
    State().notifications = std::move(notifications);
}
void InstallShareSheet(std::unique_ptr<ShareSheet> share) {
    State().share = std::move(share);
}

// Assigning a fresh object destroys the held services and the recorder while the static itself
// stays usable. References obtained earlier dangle afterwards and must be fetched again.
void ResetPlatformServices() {
    State() = Installed{};
}

}  // namespace engine::services

/*
 * Turns a source folder and its manifest into bundles, a catalogue, the catalogue's hash and an
 * optional signature; it also generates Ed25519 key pairs. BuildContent expands the manifest's
 * rules into planned entries, reads their bytes, gathers dependencies, and checks scripts and
 * cycles before it touches the output folder. Bundles come next because the catalogue refers to
 * them by names derived from their hashes. The catalogue, its hash and its signature follow, and
 * stale bundles are removed last.
 */
#include "tools/contentc/content_builder.h"

#include "engine/script/syntax_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"
#include "engine/content/json_tree.h"
#include "engine/content/sha256.h"
#include "engine/content/signature.h"
#include "tools/contentc/bundle_writer.h"
#include "tools/contentc/manifest.h"
#include "tools/contentc/path_pattern.h"

namespace contentc {

using engine::content::ContentError;
using engine::content::JsonNode;

namespace {

// One source file claimed by a manifest rule. The path is relative to the source folder, and line
// is the rule's line in the manifest, used in messages and to find the rule's entries again.
// Dependencies are addresses in a set, so a repeated reference counts once and the order is
// stable.
struct Planned {
    std::string address;
    std::string type;
    std::vector<std::string> labels;
    std::string group;
    std::string path;
    std::set<std::string> dependencies;
    size_t line = 0;
};

std::vector<std::string> SourceFiles(const std::filesystem::path& src, const std::filesystem::path& out) {
    std::vector<std::string> files;
    std::error_code ec;
    // The weakly canonical form also works when the output folder does not exist yet, as on a
    // first build.
    const auto outCanonical = std::filesystem::weakly_canonical(out, ec);
    auto it = std::filesystem::recursive_directory_iterator(src, ec);
    if (ec) throw ContentError("cannot read the content folder " + src.string() + ": " + ec.message());
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) throw ContentError("cannot read the content folder " + src.string() + ": " + ec.message());
        const auto& p = it->path();
        const std::string name = p.filename().string();
        if (it->is_directory()) {
            // Hidden folders and the output folder (when it sits inside the source) are not content.
            std::error_code e2;
            if (name.starts_with(".") || std::filesystem::weakly_canonical(p, e2) == outCanonical)
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || name.starts_with(".")) continue;
        const std::string relative = std::filesystem::relative(p, src).generic_string();
        // Only the manifest at the top is left out; "sub/content.json" has a different relative
        // path and counts as content.
        if (relative == "content.json") continue;
        files.push_back(relative);
    }
    // Directory iteration has no defined order, so sorting keeps entry order, and with it the
    // catalogue, the same from build to build.
    std::sort(files.begin(), files.end());
    return files;
}

// Fills in an address pattern. For the file "img/ok.png", "ui/{stem}" gives "ui/ok", {name} gives
// "ok.png" and {path} gives "img/ok.png". Inserted text is not scanned again, and other text in
// braces is copied as it stands.
std::string Expand(const std::string& pattern, const std::string& path) {
    const std::filesystem::path p(path);
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, 6, "{stem}") == 0) {
            out += p.stem().string();
            i += 6;
        } else if (pattern.compare(i, 6, "{name}") == 0) {
            out += p.filename().string();
            i += 6;
        } else if (pattern.compare(i, 6, "{path}") == 0) {
            out += path;
            i += 6;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

// Walks the tree depth first and gathers string values that begin with '@'. A lone "@" is plain
// text, and member names are not looked at. The pointers lead into the tree, so it must outlive
// the list.
void CollectReferences(const JsonNode& n, std::vector<const JsonNode*>& out) {
    if (n.kind == JsonNode::Kind::String && n.text.size() > 1 && n.text.front() == '@') out.push_back(&n);
    for (const JsonNode& item : n.items) CollectReferences(item, out);
    for (auto& [key, value] : n.members) CollectReferences(value, out);
}

// Leaving an identical file alone keeps its modification time, so a repeated build does not make
// unchanged output look new.
void WriteIfChanged(const std::filesystem::path& path, const std::string& bytes) {
    if (auto existing = engine::content::ReadFileIfExists(path); existing && *existing == bytes) return;
    engine::content::WriteFileAtomically(path, bytes);
}

}  // namespace

// An empty signingKey path asks for an unsigned build.
BuildResult BuildContent(const std::filesystem::path& src, const std::filesystem::path& out,
                         const std::filesystem::path& signingKey) {
    const auto manifestPath = src / "content.json";
    const std::string manifestName = manifestPath.string();
    const Manifest manifest = ReadManifest(manifestPath);
    auto fail = [&](size_t line, const std::string& why) -> void {
        throw ContentError(manifestName + ":" + std::to_string(line) + ": " + why);
    };

    std::string signingKeyPem;
    // The key is read this early so that a missing one stops the build before any output changes.
    if (!signingKey.empty()) {
        auto key = engine::content::ReadFileIfExists(signingKey);
        if (!key) throw ContentError("missing signing key " + signingKey.string());
        signingKeyPem = std::move(*key);
    }

    // Files to entries.
    const std::vector<std::string> files = SourceFiles(src, out);
    std::vector<Planned> planned;
    std::map<std::string, size_t> byAddress;  // address -> index in planned
    std::map<std::string, size_t> claimedBy;  // file -> rule line
    for (const Group& group : manifest.groups) {
        for (const EntryRule& rule : group.entries) {
            std::vector<std::string> matched;
            for (const std::string& f : files)
                if (MatchPath(rule.pattern, f)) matched.push_back(f);
            if (matched.empty()) {
                fail(rule.line, HasWildcard(rule.pattern) ? "pattern '" + rule.pattern + "' matches no file"
                                                          : "missing file '" + (src / rule.pattern).string() + "'");
            }
            for (const std::string& f : matched) {
                // A file belongs to one entry at most, since bytes are looked up by path later. If
                // two rules both match "ui/a.png", the later rule fails and the message names the
                // line of the earlier one.
                if (auto c = claimedBy.find(f); c != claimedBy.end())
                    fail(rule.line,
                         "file '" + f + "' is already taken by the entry at line " + std::to_string(c->second));
                claimedBy[f] = rule.line;
                Planned p{Expand(rule.address, f), rule.type, rule.labels, group.name, f, {}, rule.line};
                if (auto d = byAddress.find(p.address); d != byAddress.end())
                    fail(rule.line, "duplicate address '" + p.address + "' for '" + f + "' (also '" +
                                        planned[d->second].path + "' from line " +
                                        std::to_string(planned[d->second].line) + ")");
                // The index is taken before the push, so it is the position the entry is about to
                // get. An index stays right when the vector grows, where a pointer would not.
                byAddress[p.address] = planned.size();
                planned.push_back(std::move(p));
            }
        }
    }

    // Bytes, template references and declared dependencies.
    std::map<std::string, std::string> bytesOf;
    for (Planned& p : planned) bytesOf[p.path] = engine::content::ReadWholeFile(src / p.path);
    // This needs its own pass: a rule may depend on an address that a later rule or group defines,
    // so byAddress has to be complete first.
    for (const Group& group : manifest.groups) {
        for (const EntryRule& rule : group.entries) {
            for (Planned& p : planned) {
                // The manifest line leads from an entry back to the rule that produced it.
                if (p.line != rule.line) continue;
                for (const std::string& d : rule.dependencies) {
                    if (!byAddress.count(d)) fail(rule.line, "dependency '" + d + "' is not an address of this build");
                    // A rule matching several files may name one of them as a shared dependency.
                    // That file must not depend on itself, or the cycle check would reject the
                    // build.
                    if (d != p.address) p.dependencies.insert(d);
                }
            }
        }
    }
    for (Planned& p : planned) {
        if (p.type != "template") continue;
        const std::string sourceName = (src / p.path).string();
        const JsonNode tree = engine::content::ParseJsonTree(bytesOf[p.path], sourceName);
        std::vector<const JsonNode*> refs;
        CollectReferences(tree, refs);
        for (const JsonNode* ref : refs) {
            // Drops the '@': "@ui/ok" refers to the address "ui/ok".
            const std::string address = ref->text.substr(1);
            if (!byAddress.count(address))
                throw ContentError(sourceName + ":" + std::to_string(ref->line) + ": '" + ref->text +
                                   "' names no entry of this build");
            // A template that mentions its own address gets no dependency, for the same reason as
            // above.
            if (address != p.address) p.dependencies.insert(address);
        }
    }
    // A script that does not compile would only fail on the player's device, at start-up. "lua" entries
    // also carry data the scripts read (the schema descriptor set): only source files and precompiled
    // chunks are compiled.
    for (const Planned& p : planned) {
        if (p.type != "lua") continue;
        const std::string& bytes = bytesOf[p.path];
        const bool source = std::filesystem::path(p.path).extension() == ".lua";
        const bool precompiled = bytes.starts_with("\x1bLua");
        if (!source && !precompiled) continue;
        if (auto error = engine::script::CheckLuaSyntax(bytes, (src / p.path).string()))
            throw ContentError(*error);
    }
    // Dependency cycles would make loads wait on each other for ever.
    {
        std::map<std::string, int> state;  // 1 visiting, 2 done
        std::vector<std::string> trail;
        // Depth-first walk in which trail holds the addresses now being visited. Reaching one in
        // state 1 closes a loop: with a -> b -> c -> b the trail is a, b, c, the copy starts at b,
        // and the message reads "b -> c -> b", leaving out a.
        std::function<void(const std::string&)> visit = [&](const std::string& a) {
            // The reference survives the recursive calls because inserting into a std::map does
            // not move its elements.
            int& s = state[a];
            if (s == 2) return;
            if (s == 1) {
                std::string cycle;
                auto from = std::find(trail.begin(), trail.end(), a);
                for (auto it = from; it != trail.end(); ++it) cycle += *it + " -> ";
                const Planned& p = planned[byAddress[a]];
                fail(p.line, "dependency cycle: " + cycle + a);
            }
            s = 1;
            trail.push_back(a);
            for (const std::string& d : planned[byAddress[a]].dependencies) visit(d);
            trail.pop_back();
            state[a] = 2;
        };
        // Starting from each entry also finds cycles that the first entry cannot reach; finished
        // addresses return at once.
        for (const Planned& p : planned) visit(p.address);
    }

    // Bundles.
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) throw ContentError("cannot create the output folder " + out.string() + ": " + ec.message());
    BuildResult result;
    result.catalog.buildTarget = manifest.buildTarget;
    std::map<std::string, std::string> bundleOfGroup;
    for (const Group& group : manifest.groups) {
        std::vector<BundleFile> contents;
        for (const Planned& p : planned)
            if (p.group == group.name) contents.push_back({p.path, bytesOf[p.path]});
        // The scratch name ends in ".bundle.tmp", so a file left by an interrupted run is caught
        // by the cleanup at the end.
        const std::string bytes = WriteBundle(std::move(contents), out / (group.name + ".bundle.tmp"));
        const std::string hex = engine::content::ToHex(engine::content::Sha256Of(bytes));
        // The name carries the first 16 hex digits of the content hash, so changed content gets a
        // new file name instead of replacing a bundle that an older catalogue still names. The
        // catalogue holds the full hash.
        const std::string name = group.name + "_" + hex.substr(0, 16) + ".bundle";
        WriteIfChanged(out / name, bytes);
        bundleOfGroup[group.name] = name;
        result.catalog.bundles.push_back({name, bytes.size(), hex, {}});
        result.bundleNames.push_back(name);
    }
    for (const Planned& p : planned) {
        engine::content::CatalogEntry e;
        e.address = p.address;
        e.type = p.type;
        e.labels = p.labels;
        e.bundle = bundleOfGroup[p.group];
        e.path = p.path;
        e.dependencies.assign(p.dependencies.begin(), p.dependencies.end());
        for (const std::string& d : p.dependencies) {
            const std::string& other = bundleOfGroup[planned[byAddress[d]].group];
            // A dependency inside the same bundle needs no record at bundle level; one that
            // crosses bundles is added to the bundle holding the dependent entry.
            if (other != e.bundle)
                for (auto& b : result.catalog.bundles)
                    if (b.name == e.bundle) b.dependencies.push_back(other);
        }
        result.catalog.entries.push_back(std::move(e));
    }

    // Catalogue files.
    result.catalogJson = engine::content::WriteCatalogJson(result.catalog);
    // The hash, the written file and the signature all use this one string, so reformatting the
    // catalogue on the way to disk would break both checks.
    result.catalogHash = engine::content::ToHex(engine::content::Sha256Of(result.catalogJson));
    // The catalogue is written after the bundles, so it does not name a bundle that has yet to be
    // written.
    WriteIfChanged(out / "catalog.json", result.catalogJson);
    WriteIfChanged(out / "catalog.hash", result.catalogHash);
    if (!signingKeyPem.empty()) {
        std::string signature;
        try {
            signature = engine::content::SignEd25519(signingKeyPem, result.catalogJson);
        } catch (const ContentError&) {
            // The signing error is replaced by one that names the key file.
            throw ContentError("signing key " + signingKey.string() + " is not an Ed25519 private key in PEM form");
        }
        WriteIfChanged(out / "catalog.sig", signature);
    } else {
        // A signature left by an earlier signed build would not fit a changed catalogue, so an
        // unsigned build removes it.
        std::filesystem::remove(out / "catalog.sig", ec);
    }
    // Bundles of earlier builds are no longer named by this catalogue.
    const std::set<std::string> current(result.bundleNames.begin(), result.bundleNames.end());
    for (const auto& f : std::filesystem::directory_iterator(out, ec)) {
        const std::string name = f.path().filename().string();
        // Only names with bundle endings are considered, so the catalogue files and anything
        // unrelated in the folder stay.
        if ((name.ends_with(".bundle") || name.ends_with(".bundle.tmp")) && !current.count(name)) {
            std::error_code ignored;
            std::filesystem::remove(f.path(), ignored);
        }
    }
    return result;
}

// Both PEM texts are made in memory before either file is opened, so a failure to generate or
// encode the key leaves existing files as they were.
void GenerateKeyPair(const std::filesystem::path& privateKey, const std::filesystem::path& publicKey) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw ContentError("cannot generate an Ed25519 key");
    auto pem = [&](bool isPrivate) {
        BIO* bio = BIO_new(BIO_s_mem());
        const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                                 : PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        // The data belongs to the BIO, so it is copied before BIO_free. An empty string stands for
        // failure and is checked by the caller.
        std::string text = ok == 1 && n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
        BIO_free(bio);
        return text;
    };
    const std::string privatePem = pem(true);
    const std::string publicPem = pem(false);
    // The key is freed before the check below, so the throw does not leak it.
    EVP_PKEY_free(key);
    if (privatePem.empty() || publicPem.empty()) throw ContentError("cannot write the Ed25519 key");
    // Mode 0600 means that a file created here can be read and written only by its owner.
    const int fd = ::open(privateKey.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw ContentError("cannot write " + privateKey.string() + ": " + engine::content::ErrnoText(errno));
    // A short write counts as failure, since a truncated PEM text is no usable key.
    const bool written = ::write(fd, privatePem.data(), privatePem.size()) == static_cast<ssize_t>(privatePem.size());
    ::close(fd);
    if (!written) throw ContentError("cannot write " + privateKey.string());
    // Comes last, so a new public key is not published when its private half could not be saved.
    engine::content::WriteFileAtomically(publicKey, publicPem);
}

}  // namespace contentc

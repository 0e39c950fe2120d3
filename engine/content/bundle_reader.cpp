/*
 * Reads single files and entry names out of a zip archive through libzip. Both public functions
 * get their archive from Open, which turns failures into ContentError, and the owning handle
 * closes it on every way out, exceptions included.
 */
#include "engine/content/bundle_reader.h"

#include <zip.h>

#include <memory>

#include "engine/content/content_error.h"

namespace engine::content {
namespace {

struct ArchiveClose {
    // Discard closes without writing anything back, which suits an archive opened only for
    // reading.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;

Archive Open(const std::filesystem::path& bundle) {
    int error = 0;
    // ZIP_CHECKCONS: a truncated or altered archive is refused here rather than read half-way.
    zip_t* z = zip_open(bundle.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        // Replaces the library's general wording for this one case.
        if (error == ZIP_ER_NOENT) why = "the bundle file is missing";
        throw ContentError("cannot open bundle " + bundle.filename().string() + ": " + why);
    }
    return Archive(z);
}

}  // namespace

std::vector<std::byte> ReadBundleFile(const std::filesystem::path& bundle, std::string_view innerPath) {
    Archive z = Open(bundle);
    const std::string path(innerPath);
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known as well, since it fixes the buffer and ends the read loop.
    if (zip_stat(z.get(), path.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ContentError("bundle " + bundle.filename().string() + " has no file '" + path + "'");
    // Declared after the archive, so it is closed before the archive is.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(z.get(), st.index, 0), zip_fclose);
    if (!file)
        throw ContentError("cannot read '" + path + "' from bundle " + bundle.filename().string() + ": " +
                           zip_strerror(z.get()));
    std::vector<std::byte> out(st.size);
    zip_uint64_t done = 0;
    // One read may return less than asked, so continue until the size is reached. Zero before then
    // counts as an error, or the loop would never end. An empty file skips the loop and gives an
    // empty vector.
    while (done < st.size) {
        const zip_int64_t n = zip_fread(file.get(), out.data() + done, st.size - done);
        if (n <= 0)
            throw ContentError("cannot read '" + path + "' from bundle " + bundle.filename().string() + ": " +
                               (n < 0 ? zip_file_strerror(file.get()) : "the archive is truncated"));
        done += static_cast<zip_uint64_t>(n);
    }
    return out;
}

std::vector<std::string> ListBundle(const std::filesystem::path& bundle) {
    Archive z = Open(bundle);
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
        // Entries whose name cannot be fetched are left out.
        if (name) out.emplace_back(name);
    }
    return out;
}

}  // namespace engine::content

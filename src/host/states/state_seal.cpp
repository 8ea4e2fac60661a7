#include "host/states/state_seal.h"

// The seal: nettle's HMAC-SHA256 (natively; the build defines SEISENDA_STATE_SEAL where it
// links it). This process's own digests: Boost's SHA-1, where its headers are.
#ifdef SEISENDA_STATE_SEAL
#include <fcntl.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#endif
#if __has_include(<boost/uuid/detail/sha1.hpp>)
#include <boost/uuid/detail/sha1.hpp>
#define SEISENDA_OWN_DIGESTS 1
#endif

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "host/base/places.h"

namespace host {

namespace {

// What a seal or a digest says: this build's id, and each part's name, version and bytes,
// each length first, so no two different lists of them are the same bytes.
template <class Feed>
void feed_parts(const VouchedParts& parts, Feed feed) {
    static constexpr char kWhat[] = "seisenda state parts 1";
    feed(kWhat, sizeof kWhat);
    const uint64_t build = parts.build_id.size();
    feed(&build, sizeof build);
    feed(parts.build_id.data(), parts.build_id.size());
    for (const StateSection* s : {&parts.run, &parts.machine, &parts.program}) {
        char name[kMaxSectionName] = {};
        s->name.copy(name, sizeof name);
        const uint32_t version = s->version;
        const uint64_t n = s->bytes.size();
        feed(name, sizeof name);
        feed(&version, sizeof version);
        feed(&n, sizeof n);
        feed(s->bytes.data(), s->bytes.size());
    }
}

#ifdef SEISENDA_STATE_SEAL
constexpr std::string_view kSealName = "seal";
constexpr uint32_t kSealVersion = 1;
constexpr size_t kSealBytes = SHA256_DIGEST_SIZE;
using Seal = std::array<uint8_t, kSealBytes>;

// The parts' seal under this user's key.
Seal seal_of(const StateKey& key, const VouchedParts& parts) {
    hmac_sha256_ctx c;
    hmac_sha256_set_key(&c, key.size(), key.data());
    feed_parts(parts, [&c](const void* p, size_t n) {
        hmac_sha256_update(&c, n, static_cast<const uint8_t*>(p));
    });
    Seal out;
    hmac_sha256_digest(&c, out.size(), out.data());
    return out;
}

std::string system_error(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The key file at `path` when there is one fit to use: the user's own, a plain file that
// only its owner may read or write, of the key's size. `absent` when there is none.
std::optional<StateKey> read_key(const std::string& path, std::string& why, bool& absent) {
    absent = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        absent = errno == ENOENT;
        why = system_error("cannot read it", errno);
        return std::nullopt;
    }
    std::optional<StateKey> key;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = system_error("cannot read it", errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a plain file";
    } else if (st.st_uid != ::geteuid()) {
        why = "it is another user's";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = std::string("others may read or change it (mode ") + mode + ")";
    } else if (st.st_size != off_t(kStateKeyBytes)) {
        why = "it is not a key (" + std::to_string(st.st_size) + " bytes, not " +
              std::to_string(kStateKeyBytes) + ")";
    } else {
        StateKey k;
        size_t got = 0;
        while (got < k.size()) {
            const ssize_t n = ::read(fd, k.data() + got, k.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == k.size()) key = k;
        else why = "it could not be read whole";
    }
    ::close(fd);
    return key;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A new key beside `path`, put there unless another process put one first. False (why) when
// none could be put there; the key there is read back either way.
bool make_key(const std::string& path, std::string& why) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        why = system_error("cannot make it", errno);
        return false;
    }
    StateKey key;
    bool ok = true;
    for (size_t got = 0; ok && got < key.size();) {
        const ssize_t n = ::getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else got += size_t(n);
    }
    ok = ok && write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    const int write_error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(temporary.c_str());
        why = system_error("cannot write it", write_error);
        return false;
    }
    // A link never replaces a key already there; where the file system has no links, a
    // rename that does not replace either.
    int placed = ::link(temporary.c_str(), path.c_str());
    if (placed != 0 && errno != EEXIST)
        placed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    const int place_error = errno;
    ::unlink(temporary.c_str());
    if (placed != 0 && place_error != EEXIST) {
        why = system_error("cannot put it in place", place_error);
        return false;
    }
    return true;
}

struct UserKey {
    std::mutex lock;
    bool read = false;
    std::string path;
    std::optional<StateKey> key;
};

UserKey& user_key() {
    static UserKey k;
    return k;
}
#endif

#ifdef SEISENDA_OWN_DIGESTS
using Digest = std::array<uint8_t, sizeof(boost::uuids::detail::sha1::digest_type)>;

Digest digest_of(const VouchedParts& parts) {
    boost::uuids::detail::sha1 h;
    feed_parts(parts, [&h](const void* p, size_t n) { h.process_bytes(p, n); });
    boost::uuids::detail::sha1::digest_type d;
    h.get_digest(d);
    Digest out;
    std::memcpy(out.data(), &d, out.size());
    return out;
}

// The digests of the parts this process wrote, the newest kKept of them (20 bytes each): an
// unsealed state older than that replays.
struct WrittenParts {
    static constexpr size_t kKept = 1 << 16;
    std::mutex lock;
    std::set<Digest> digests;
    std::deque<Digest> order;
    void add(const Digest& d) {
        if (!digests.insert(d).second) return;
        order.push_back(d);
        if (order.size() > kKept) {
            digests.erase(order.front());
            order.pop_front();
        }
    }
};

WrittenParts& written_parts() {
    static WrittenParts w;
    return w;
}
#endif

}  // namespace

bool states_can_be_sealed() {
#ifdef SEISENDA_STATE_SEAL
    return true;
#else
    return false;
#endif
}

std::optional<StateKey> state_key_at(const std::string& path, std::string& why) {
#ifdef SEISENDA_STATE_SEAL
    bool absent = false;
    std::optional<StateKey> key = read_key(path, why, absent);
    if (key || !absent) return key;
    if (!make_key(path, why)) return std::nullopt;
    return read_key(path, why, absent);
#else
    (void)path;
    why = "this build seals no states";
    return std::nullopt;
#endif
}

std::optional<StateKey> user_state_key() {
#ifdef SEISENDA_STATE_SEAL
    const std::string path = state_key_path();
    UserKey& k = user_key();
    const std::lock_guard<std::mutex> hold(k.lock);
    if (k.read && k.path == path) return k.key;
    k.read = true;
    k.path = path;
    k.key.reset();
    if (path.empty()) return std::nullopt;
    std::string why;
    k.key = state_key_at(path, why);
    if (!k.key)
        std::fprintf(stderr,
                     "seisenda: the state key %s is not used: %s (states are taken at once "
                     "only in the process that saved them)\n",
                     path.c_str(), why.c_str());
    return k.key;
#else
    return std::nullopt;
#endif
}

void vouch_for(StateBuilder& out, const VouchedParts& parts) {
#ifdef SEISENDA_STATE_SEAL
    // Sealed, the parts need no digest: this process checks the seal as any other does.
    if (const std::optional<StateKey> key = user_state_key()) {
        const Seal seal = seal_of(*key, parts);
        out.add(kSealName, kSealVersion, seal);
        return;
    }
#else
    (void)out;
#endif
#ifdef SEISENDA_OWN_DIGESTS
    const Digest d = digest_of(parts);
    WrittenParts& written = written_parts();
    const std::lock_guard<std::mutex> hold(written.lock);
    written.add(d);
#else
    (void)parts;
#endif
}

bool vouched_for(const StateView& state, const VouchedParts& parts, std::string& why) {
#ifdef SEISENDA_STATE_SEAL
    const StateSection* seal = state.find(kSealName);
    if (seal && seal->version == kSealVersion && seal->bytes.size() == kSealBytes) {
        if (const std::optional<StateKey> key = user_state_key()) {
            const Seal expected = seal_of(*key, parts);
            if (memeql_sec(expected.data(), seal->bytes.data(), kSealBytes)) return true;
        }
    }
#else
    (void)state;
#endif
#ifdef SEISENDA_OWN_DIGESTS
    const Digest d = digest_of(parts);
    WrittenParts& written = written_parts();
    const std::lock_guard<std::mutex> hold(written.lock);
    if (written.digests.count(d)) return true;
#else
    (void)parts;
#endif
    why = "its program was not saved by this user's processes of this build";
    return false;
}

}  // namespace host

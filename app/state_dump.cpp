/*
 * Assembles a JSON snapshot of the running game and saves it so that readers never meet a
 * half-written file. Both Build overloads meet in BuildWith, which fills the built-in sections
 * first and then lets the contributors write into the same document in the order they were added,
 * so a later one can replace an earlier one's value. Write checks the target, serialises a full
 * snapshot and hands the text to WriteOutputFile, which checks the target again before and after
 * filling a temporary file.
 */
#include "app/state_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"

namespace av {

namespace {
// The sections BuildWith fills itself; a section added there must be listed here too, or Keys()
// will not report it.
const std::vector<std::string> kBuiltIn = {"prefs", "time", "frames", "objects"};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned matters: a negative char would index before the digits. Byte 0xAF gives 10 and 15, so
  // "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

// A null list selects every key, while an empty list selects none.
bool Wanted(const std::vector<std::string>* keys, const std::string& key) {
  return !keys || std::find(keys->begin(), keys->end(), key) != keys->end();
}
}  // namespace

void StateDump::Add(std::string name, std::vector<std::string> keys, Contributor c) {
  contributors_.push_back({std::move(name), std::move(keys), std::move(c)});
}

// Names declared twice appear once, at their first position; a contributor that declared no keys
// adds nothing here.
std::vector<std::string> StateDump::Keys() const {
  std::vector<std::string> out = kBuiltIn;
  for (const Part& p : contributors_)
    for (const std::string& k : p.keys)
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  return out;
}

nlohmann::json StateDump::Build(Scene& scene) const { return BuildWith(scene, nullptr); }

nlohmann::json StateDump::Build(Scene& scene, const std::vector<std::string>& keys) const {
  return BuildWith(scene, &keys);
}

nlohmann::json StateDump::BuildWith(Scene& scene, const std::vector<std::string>* keys) const {
  nlohmann::json doc = nlohmann::json::object();
  if (Wanted(keys, "prefs")) {
    nlohmann::json prefs = nlohmann::json::object();
    for (const PrefsEntry& e : Prefs().Entries()) {
      // The document is UTF-8: a key or text that is not shows its other bytes escaped, and a BLOB
      // shows as {"blob": hex digits}.
      nlohmann::json& slot = prefs[EscapeNonUtf8(e.key)];
      if (const auto* i = std::get_if<std::int64_t>(&e.value))
        slot = *i;
      else if (const auto* t = std::get_if<std::string>(&e.value))
        slot = EscapeNonUtf8(*t);
      else
        slot = {{"blob", Hex(std::get<PrefsBlob>(e.value).bytes)}};
    }
    doc["prefs"] = std::move(prefs);
  }
  if (Wanted(keys, "time")) doc["time"] = scene.clock().time();
  if (Wanted(keys, "frames")) doc["frames"] = scene.clock().frameCount();
  if (Wanted(keys, "objects")) {
    // Tags without a live, active object get no entry at all rather than a 0.
    std::map<std::string, int> byTag;
    for (auto& o : scene.objects())
      if (!o->destroyed() && o->activeInHierarchy()) ++byTag[o->tag()];
    doc["objects"] = byTag;
  }
  for (const Part& p : contributors_) {
    // A contributor without declared keys runs on every build, since nothing tells what it writes.
    // One that declares a and b runs whole when only a is asked for, so the result may hold more
    // than the requested keys.
    bool run = !keys || p.keys.empty();
    for (const std::string& k : p.keys) run = run || Wanted(keys, k);
    if (run) p.write(scene, doc);
  }
  return doc;
}

bool OutputTargetUsable(const std::string& file, const std::string& what, std::string& error) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link is refused even when it points to a regular
  // file.
  if (::lstat(file.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return true;
    const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                       : S_ISDIR(st.st_mode)  ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a regular file";
    error = what + " is written only to a regular file or a new path, and '" + file + "' is " + kind;
    return false;
  }
  // ENOENT also comes back when a parent folder is missing, which is why the folder is checked
  // separately below.
  if (errno != ENOENT) {
    error = "cannot write " + what + " to '" + file + "': " + std::strerror(errno);
    return false;
  }
  // A new file: its folder must be there.
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot write " + what + " to '" + file + "': its folder '" + dir + "' does not exist";
    return false;
  }
  return true;
}

bool StateDumpTargetUsable(const std::string& file, std::string& error) {
  return OutputTargetUsable(file, "the state dump", error);
}

// On failure `error` is set, the target keeps its old content and the guard removes the temporary
// file.
bool WriteOutputFile(const std::string& file, const std::string& text, const std::string& what, std::string& error) {
  if (!OutputTargetUsable(file, what, error)) return false;
  const auto fail = [&](const std::string& why) {
    error = "cannot write " + what + " to '" + file + "': " + why;
    return false;
  };
  // A temporary file of our own next to the target, renamed over it once complete: readers see the
  // old file or the new one, never a part.
  const std::filesystem::path path(file);
  // The same folder keeps both names on one filesystem, which rename needs.
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // Created new (O_EXCL: never an existing file, never through a link) with the permissions a plain
  // new file gets; a file that replaces one keeps that file's permissions.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  std::string tmp;
  // Only a name already taken leads to another try with the next counter value; for out.json,
  // process 42 starts with .out.json.42.1.tmp.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = (dir / fmt::format(".{}.{}.{}.tmp", path.filename().string(), ::getpid(), ++counter)).string();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(std::strerror(errno));
  struct Temp {
    std::string name;
    int fd;
    bool keep = false;
    ~Temp() {
      if (fd >= 0) ::close(fd);
      if (!keep) ::unlink(name.c_str());
    }
  } guard{tmp, fd};
  struct stat old {};
  // fchmod ignores the umask, so the old mode is copied exactly; the mask drops the file type
  // bits, turning 0100640 into 0640.
  if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
    return fail(std::strerror(errno));
  // write may take only part of the text, so each round resumes at `done`. A return of 0 counts as
  // an I/O error, which keeps the loop from spinning.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand because close can still report a failed write; the guard's descriptor is
  // cleared first so that it is not closed twice.
  const int closed = ::close(guard.fd);
  guard.fd = -1;
  if (closed != 0) return fail(std::strerror(errno));
  // Checked again right before the rename: something else may have appeared there meanwhile.
  if (!OutputTargetUsable(file, what, error)) return false;
  if (::rename(tmp.c_str(), file.c_str()) != 0) return fail(std::strerror(errno));
  guard.keep = true;
  return true;
}

// Testing the target first spares running the contributors for a path that cannot be used. Only
// JSON exceptions, such as text that is not UTF-8, become an error message; others pass to the
// caller.
bool StateDump::Write(Scene& scene, const std::string& file, std::string& error) const {
  if (!StateDumpTargetUsable(file, error)) return false;
  std::string text;
  try {
    text = Build(scene).dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    error = std::string("cannot make the state dump: ") + e.what();
    return false;
  }
  return WriteOutputFile(file, text, "the state dump", error);
}

}  // namespace av

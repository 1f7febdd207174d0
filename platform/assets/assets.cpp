/*
 * Finds content files by kind, turns them into shared read-only objects and caches them. A kind
 * joins a file extension to a loader; a load tries the cache, then the prefetched results, then
 * resolves the path below the root and runs the loader. Prefetch gives that last step to worker
 * threads, which meet the calling thread in a record guarded by a mutex, while the cache and the
 * table of kinds have no lock here and stay with the caller. SetRoot and UnregisterKind therefore
 * wait for the workers first. A file that can't be found gives null, bad content throws
 * AssetError.
 */
#include "platform/assets/assets.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace av {
namespace fs = std::filesystem;

namespace {

// The first character of `position` picks the form: "12:5" gives "a.json:12:5: expected ...",
// "/clips" gives "a.json at /clips: expected ...". An empty position blames the file as a whole.
std::string ErrorText(const std::string& file, const std::string& position, const std::string& expected) {
  if (position.empty()) return fmt::format("{}: expected {}", file, expected);
  // Syntax errors read "file:line:column: ...", content errors "file at /json/pointer: ...".
  if (position[0] >= '0' && position[0] <= '9') return fmt::format("{}:{}: expected {}", file, position, expected);
  return fmt::format("{} at {}: expected {}", file, position, expected);
}

// True when `p` lies inside `root` (both already canonical).
bool IsInside(const fs::path& root, const fs::path& p) {
  // Compares component by component and not as text, so with the root /data/content the path
  // /data/content2/a is outside although its text starts the same.
  auto r = root.begin(), re = root.end();
  auto q = p.begin(), qe = p.end();
  for (; r != re; ++r, ++q) {
    if (r->empty() && std::next(r) == re) break;  // trailing separator of the root
    if (q == qe || *r != *q) return false;
  }
  return q != qe;  // strictly below the root
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Binary mode keeps the bytes as they are on disk, so error positions fit the file. An empty file
// gives an empty text; nullopt means it could not be opened.
std::optional<std::string> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The base class is built before the members, so ErrorText reads the three strings before they are
// moved from.
AssetError::AssetError(std::string file, std::string position, std::string expected)
    : std::runtime_error(ErrorText(file, position, expected)),
      file_(std::move(file)),
      position_(std::move(position)),
      expected_(std::move(expected)) {}

// Looks at the text alone, one segment between slashes at a time. "a//b" and "a/" fail on an empty
// segment, "../x" on the dots. Backslash and colon are refused because Windows reads them as
// separator and drive mark. Links on disk are dealt with in Resolve.
bool IsSafeAssetPath(std::string_view p) {
  if (p.empty() || p.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = p.find('/', start);
    const std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg)
      if (c == '\\' || c == '\0' || c == ':') return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Set up once, on the first call. The object is never deleted, so it can still be used while other
// statics are destroyed at exit.
Assets& Assets::Get() {
  static Assets* assets = [] {
    auto* a = new Assets();
    a->SetRoot("content");
    a->RegisterKind("template", ".json", true, [](const AssetSource& s) -> std::shared_ptr<const void> {
      return ParseTemplate(*s.json, s.assetPath, s.file.string());
    });
    a->RegisterKind("text", ".txt", false, [](const AssetSource& s) -> std::shared_ptr<const void> {
      return std::make_shared<const TextAsset>(TextAsset{s.text});
    });
    return a;
  }();
  return *assets;
}

// Assets being made on worker threads. The main thread queues jobs; each worker takes the next one,
// makes it and files the result (or the error it threw) under its key.
struct Assets::Prefetched {
  struct Job {
    std::string key, assetPath;
    fs::path file;
    // A copy, so the job does not depend on the table of kinds after it is queued.
    Kind kind;
  };
  struct Result {
    bool taken = false;  // a worker is making it (a load that comes first makes it itself)
    bool done = false;
    std::shared_ptr<const void> asset;
    std::exception_ptr error;
  };
  // Guards the fields of this record except `workers`, which is handled only by Prefetch and
  // FinishPrefetch.
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<Job> jobs;
  std::size_t next = 0;  // the first job nobody has taken
  std::size_t running = 0;  // workers still taking jobs
  // An entry exists from the moment its job is queued until a load collects or claims it.
  std::map<std::string, Result, std::less<>> results;
  std::vector<std::thread> workers;
};

// Queues the files of a folder that are neither cached nor queued yet and starts workers for them.
// Kinds that are unknown or not marked standalone are left to ordinary loads, as their loaders
// must not run on a worker.
void Assets::Prefetch(std::string_view folder, std::string_view kind) {
  auto k = kinds_.find(kind);
  if (k == kinds_.end() || !k->second.standalone) return;
  if (!prefetch_) prefetch_ = std::make_shared<Prefetched>();
  Prefetched& p = *prefetch_;
  std::size_t queued = 0, running = 0;
  {
    std::lock_guard lock(p.mutex);
    for (const std::string& path : List(folder, kind)) {
      std::string key = std::string(kind) + ":" + path;
      if (cache_.count(key) || p.results.count(key)) continue;
      auto file = Resolve(path, kind);
      if (!file) continue;
      // The entry must exist along with the job: a worker takes a job without one as claimed by a
      // load and skips it.
      p.results[key];
      p.jobs.push_back({std::move(key), path, *file, k->second});
      ++queued;
    }
    running = p.running;
  }
  if (queued == 0) return;
  // One core stays with the caller; workers that ran out of earlier jobs have left.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  // At most three workers, and no more than there are new jobs: 8 cores and 10 files give 3, one
  // file gives 1. An unknown core count is reported as 0 and raised to 2 above, which still leaves
  // one worker.
  const std::size_t want = std::min<std::size_t>({cores - 1, 3, queued});
  for (std::size_t n = running; n < want; ++n) {
    {
      std::lock_guard lock(p.mutex);
      // Counted before the thread starts, so that the worker's own decrement has something to
      // match.
      ++p.running;
    }
    // The thread holds its own share of the record, which keeps it alive for as long as the worker
    // runs.
    p.workers.emplace_back([pf = prefetch_] {
      for (;;) {
        Prefetched::Job job;
        {
          std::lock_guard lock(pf->mutex);
          // Jobs a load has claimed meanwhile (their results are gone) are skipped.
          auto claimed = [&] {
            auto it = pf->results.find(pf->jobs[pf->next].key);
            return it == pf->results.end() || it->second.taken;
          };
          while (pf->next < pf->jobs.size() && claimed()) ++pf->next;
          if (pf->next >= pf->jobs.size()) {
            // Done under the same lock that showed the queue to be empty. Prefetch adds jobs and
            // reads the count under that lock too, so new jobs can't be left to a worker that is
            // about to leave.
            --pf->running;
            return;
          }
          job = std::move(pf->jobs[pf->next++]);
          pf->results.find(job.key)->second.taken = true;
        }
        Prefetched::Result r;
        try {
          // Runs without the lock, so files are read and parsed side by side.
          r.asset = Make(job.kind, job.assetPath, job.file);
        } catch (...) {
          // An exception leaving a thread would end the program. It is stored, and LoadKind
          // rethrows it to whoever asks for the asset.
          r.error = std::current_exception();
        }
        r.taken = r.done = true;
        {
          std::lock_guard lock(pf->mutex);
          if (auto it = pf->results.find(job.key); it != pf->results.end()) it->second = std::move(r);
        }
        pf->finished.notify_all();
      }
    });
  }
}

// Workers leave only when the queue is empty, so this waits for the queued jobs as well as those
// under way. The results stay and can still be collected.
void Assets::FinishPrefetch() {
  if (!prefetch_) return;
  for (std::thread& t : prefetch_->workers)
    if (t.joinable()) t.join();
  prefetch_->workers.clear();
}

void Assets::SetRoot(fs::path contentRoot) {
  // Workers must be done before the record goes; results made from the old root are dropped with
  // it, as is the cache below.
  FinishPrefetch();
  prefetch_.reset();
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(fs::absolute(contentRoot, ec), ec);
  root_ = ec ? contentRoot : canon;
  cache_.clear();
}

// A kind registered again replaces the earlier entry. Assets already cached under that name stay.
void Assets::RegisterKind(std::string kind, std::string extension, bool json, Loader loader, bool standalone) {
  kinds_[std::move(kind)] = Kind{std::move(extension), json, std::move(loader), standalone};
}

// Forgets the kind with its prefetched and cached assets. The workers are joined first, so none is
// still inside its loader. Holders of an asset keep theirs.
void Assets::UnregisterKind(std::string_view kind) {
  FinishPrefetch();
  if (prefetch_) {
    // The colon belongs to the prefix, so removing "text" does not touch keys of a kind such as
    // "texture".
    const std::string prefix = std::string(kind) + ":";
    std::erase_if(prefetch_->results, [&](auto& kv) { return kv.first.compare(0, prefix.size(), prefix) == 0; });
  }
  if (auto it = kinds_.find(kind); it != kinds_.end()) kinds_.erase(it);
  const std::string prefix = std::string(kind) + ":";
  for (auto it = cache_.begin(); it != cache_.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? cache_.erase(it) : std::next(it);
}

bool Assets::HasKind(std::string_view kind) const { return kinds_.find(kind) != kinds_.end(); }

std::optional<fs::path> Assets::Resolve(std::string_view assetPath, std::string_view kind) const {
  auto k = kinds_.find(kind);
  if (k == kinds_.end() || !IsSafeAssetPath(assetPath)) return std::nullopt;
  std::error_code ec;
  // Resolving links before the IsInside test means that a link leading out of the root is refused,
  // although its asset path looks harmless.
  const fs::path file = fs::weakly_canonical(root_ / (std::string(assetPath) + k->second.extension), ec);
  if (ec || !IsInside(root_, file)) return std::nullopt;
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  return file;
}

std::shared_ptr<const void> Assets::LoadKind(std::string_view assetPath, std::string_view kind) {
  auto k = kinds_.find(kind);
  if (k == kinds_.end()) return nullptr;
  std::string key = std::string(kind) + ":" + std::string(assetPath);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (prefetch_) {
    std::unique_lock lock(prefetch_->mutex);
    auto it = prefetch_->results.find(key);
    if (it != prefetch_->results.end() && !it->second.taken && !it->second.done) {
      // No worker has started it: made here rather than waiting behind the other jobs.
      prefetch_->results.erase(it);
      it = prefetch_->results.end();
    }
    if (it != prefetch_->results.end()) {
      // Waiting releases the mutex, so the worker can file its result. The iterator stays valid
      // meanwhile, as a map's entries don't move when others come or go.
      prefetch_->finished.wait(lock, [&] { return it->second.done; });
      Prefetched::Result r = std::move(it->second);
      prefetch_->results.erase(it);
      lock.unlock();
      // The entry is already erased, so the error is reported once and a later load tries the file
      // again.
      if (r.error) std::rethrow_exception(r.error);
      if (r.asset) cache_[std::move(key)] = r.asset;
      return r.asset;
    }
  }
  auto file = Resolve(assetPath, kind);
  if (!file) return nullptr;
  const Kind copy = k->second;  // the loader may register kinds or load other assets
  std::shared_ptr<const void> asset = Make(copy, std::string(assetPath), *file);
  if (!asset) return nullptr;
  // Stored only after success: a null or an exception leaves no trace, and the next load starts
  // afresh.
  cache_[std::move(key)] = asset;
  return asset;
}

std::shared_ptr<const void> Assets::Make(const Kind& kind, const std::string& assetPath, const fs::path& file) {
  auto text = ReadFile(file);
  if (!text) return nullptr;
  AssetSource src;
  src.assetPath = assetPath;
  src.file = file;
  src.text = std::move(*text);
  nlohmann::json parsed;
  if (kind.json) {
    parsed = ParseJsonText(src.text, file.string());
    src.json = &parsed;
  }
  // The library throws its own exceptions when a loader reads a value as the wrong type; they
  // become an AssetError naming the file. An AssetError from the loader passes through unchanged.
  try {
    return kind.loader(src);
  } catch (const nlohmann::json::exception& e) {
    throw AssetError(file.string(), "", e.what());
  }
}

// Lists one folder without its subfolders. Names come without the extension, ready to be passed to
// a load, and sorted, because the order of a directory is not defined.
std::vector<std::string> Assets::List(std::string_view folder, std::string_view kind) const {
  std::vector<std::string> out;
  auto k = kinds_.find(kind);
  if (k == kinds_.end() || (!folder.empty() && !IsSafeAssetPath(folder))) return out;
  std::error_code ec;
  const fs::path dir = folder.empty() ? root_ : fs::weakly_canonical(root_ / std::string(folder), ec);
  if (ec || (!folder.empty() && !IsInside(root_, dir)) || !fs::is_directory(dir, ec)) return out;
  const std::string& ext = k->second.extension;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string fname = it->path().filename().string();
    // A file called just ".json" would have an empty name, so it is left out.
    if (!EndsWith(fname, ext) || fname.size() == ext.size()) continue;
    // "Grass.mat.json" belongs to the kind with the longer extension, not to ".json".
    bool longer = false;
    for (auto& [name, other] : kinds_)
      if (other.extension.size() > ext.size() && EndsWith(other.extension, ext) && EndsWith(fname, other.extension))
        longer = true;
    if (longer) continue;
    const std::string name = fname.substr(0, fname.size() - ext.size());
    std::string path = folder.empty() ? name : std::string(folder) + "/" + name;
    if (Resolve(path, kind)) out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A use count of 1 means that the cache is the last holder. If an asset is held by one that comes
// later in key order, the first pass frees the holder and the second the asset.
void Assets::ReleaseUnused() {
  // Releasing one asset can free the last hold on another (a template's materials): repeat.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->second.use_count() == 1) {
        it = cache_.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
}

// Here a file that can't be read is an error, where Make returns null.
nlohmann::json Assets::ParseJsonFile(const fs::path& file) {
  auto text = ReadFile(file);
  if (!text) throw AssetError(file.string(), "", "a readable file");
  return ParseJsonText(*text, file.string());
}

namespace {
// How deep objects and arrays nest, walked without recursion.
std::size_t Depth(const nlohmann::json& root) {
  std::size_t deepest = 0;
  // The root counts as level 1 and plain values count for nothing: [[1]] gives 2, a lone 5 gives
  // 0.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    const auto [j, depth] = todo.back();
    todo.pop_back();
    if (!j->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& e : *j) todo.push_back({&e, depth + 1});
  }
  return deepest;
}
}  // namespace

nlohmann::json Assets::ParseJsonText(std::string_view text, const std::string& fileForErrors) {
  try {
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end());
    // Copying, comparing or printing a document recurses once per level: refuse what no content
    // needs before anything does that.
    if (Depth(j) > kMaxJsonDepth)
      throw AssetError(fileForErrors, "/", fmt::format("objects and arrays nested at most {} deep", kMaxJsonDepth));
    return j;
  } catch (const nlohmann::json::out_of_range& e) {  // a number beyond the range of a double
    std::string detail = e.what();
    // Cuts off the library's tag in square brackets, leaving the readable part of its message.
    if (auto p = detail.find("] "); p != std::string::npos) detail = detail.substr(p + 2);
    throw AssetError(fileForErrors, "/", "numbers within the range of a double (" + detail + ")");
  } catch (const nlohmann::json::parse_error& e) {
    // Line and column of the byte where parsing stopped (both from 1).
    std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    std::string detail = e.what();
    // Drops the library's own "parse error at line ..., column ...:" lead, since the position is
    // given separately.
    if (auto p = detail.find(": "); p != std::string::npos && detail.find("parse error") < p) detail = detail.substr(p + 2);
    std::string expected;
    // Turns the message round: "A; expected B" becomes "B (A)", because AssetError puts "expected"
    // in front itself.
    if (auto p = detail.find("; expected "); p != std::string::npos)
      expected = detail.substr(p + 11) + " (" + detail.substr(0, p) + ")";
    else
      expected = "valid JSON (" + detail + ")";
    throw AssetError(fileForErrors, fmt::format("{}:{}", line, col), expected);
  }
}

std::shared_ptr<const TextAsset> LoadTextAsset(std::string_view assetPath) {
  return Assets::Get().Load<TextAsset>(assetPath);
}

}  // namespace av

/*
 * Reads back what the storage application logged, keeps a model of its records, and checks a
 * start's findings against that model. It also walks the heap in a storage file and builds record
 * database images. ParseRun turns one log into an AppRun. Apply replays each returned Op onto a
 * Records map. ExpectFound compares a run with that map, allowing for the single operation that
 * was under way. Found rebuilds the map from what a start listed, marking records that were not
 * whole with kPartial.
 */
#include "tests/storage/StorageKit.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "common/BigEndian.h"

namespace storage {

namespace {

Op ParseOp(const std::string& kind, std::istringstream& in) {
    Op op{kind};
    in >> op.id;
    // A remove line carries only the id, so its version and size stay 0.
    if (kind != "remove") in >> op.version >> op.size;
    return op;
}

}  // namespace

AppRun ParseRun(const std::string& log) {
    AppRun run;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("storage-app: ");
        if (at == std::string::npos) continue;
        // 13 is the length of "storage-app: ", so the stream starts at the verb.
        std::istringstream in(line.substr(at + 13));
        std::string word;
        in >> word;
        if (word == "have") {
            // A "have" after a completed listing means the application started again, so only the
            // last start's findings are kept.
            if (run.listed) run = AppRun{};  // a new start
            Seen s{};
            uint32_t whole = 0;
            in >> s.id >> s.version >> s.size >> whole;
            s.whole = whole != 0;
            run.have.push_back(s);
        } else if (word == "database") {
            std::string name, rest;
            std::getline(in, rest);
            std::smatch m;
            // The name is matched greedily and may hold spaces; a line that does not fit the
            // pattern is skipped.
            if (std::regex_search(rest, m, std::regex("^ (.*) version ([0-9]+) records ([0-9]+)$")))
                run.databases[m[1]] = {std::stoul(m[2]), std::stoul(m[3])};
        } else if (word == "holds") {
            std::smatch m;
            // The count is searched in the whole line and stays 0 when the line has none; this
            // line also marks the listing complete.
            if (std::regex_search(line, m, std::regex("([0-9]+) unreadable"))) run.unreadable = std::stoul(m[1]);
            run.listed = true;
        } else if (word == "doing") {
            in >> word;
            run.inFlight = ParseOp(word, in);
        } else if (word == "did") {
            in >> word;
            run.done.push_back(ParseOp(word, in));
            // The change returned, so nothing is in flight until the next "doing".
            run.inFlight.reset();
        } else if (word == "refused") {
            run.inFlight.reset();
            ++run.refused;
        } else if (word == "the" || word == "record" || word == "append" || word == "rewrite" || word == "remove" ||
                   word == "cannot") {
            run.failed = true;  // "the fill failed", "record N is not whole", "remove failed", ...
        }
    }
    return run;
}

void Apply(Records* records, const Op& op) {
    if (op.kind == "remove") records->erase(op.id);
    else (*records)[op.id] = {op.version, op.size};
}

void ExpectFound(const Records& model, const std::optional<Op>& inFlight, const AppRun& run, const std::string& log) {
    ASSERT_TRUE(run.listed) << log;
    EXPECT_EQ(run.unreadable, 0u) << log;
    EXPECT_FALSE(run.failed) << log;
    Records after = model;
    if (inFlight) Apply(&after, *inFlight);
    std::set<uint32_t> seen;
    // A new record or one written anew may be found partly written: its head may not even name it.
    bool partlyWritten = false;
    for (const Seen& s : run.have) {
        EXPECT_TRUE(seen.insert(s.id).second) << "record " << s.id << " twice\n" << log;
        // Only the first not-whole record that the model lacks may stand for a non-remove write
        // cut short, since its head may not name the written id.
        const bool cutShort = inFlight && inFlight->kind != "remove" && !s.whole && !model.count(s.id) &&
                              !partlyWritten;
        partlyWritten |= cutShort;
        const bool changing = (inFlight && inFlight->id == s.id) || cutShort;
        const auto before = model.find(s.id);
        const auto now = after.find(s.id);
        // A model record with version kPartial matches any state found; otherwise the found record
        // must be whole and equal.
        const bool asBefore = before != model.end() && (before->second.first == kPartial ||
                                                        (s.whole && before->second == std::pair{s.version, s.size}));
        const bool asAfter = s.whole && now != after.end() && now->second == std::pair{s.version, s.size};
        if (changing) {
            // For a write in flight any state passes; for a remove the record must match the
            // model.
            EXPECT_TRUE(asBefore || asAfter || inFlight->kind != "remove")
                << "record " << s.id << " " << s.version << " " << s.size << "\n" << log;
        } else {
            EXPECT_TRUE(asBefore) << "record " << s.id << " " << s.version << " " << s.size << " whole " << s.whole
                                  << "\n" << log;
        }
    }
    // Every model record must be listed, except the one a remove in flight may already have taken.
    for (const auto& [id, state] : model) {
        const bool mayGo = inFlight && inFlight->id == id && inFlight->kind == "remove";
        EXPECT_TRUE(seen.count(id) || mayGo) << "record " << id << " is lost\n" << log;
    }
}

Records Found(const AppRun& run) {
    Records found;
    for (const Seen& s : run.have) found[s.id] = {s.whole ? s.version : kPartial, s.size};
    return found;
}

std::string WalkHeap(const std::vector<uint8_t>& file) {
    constexpr size_t kAt = 4096;
    constexpr uint32_t kBase = 0x58000000 + kAt, kMasters = 32767, kFirst = 20 + 4 * kMasters;
    // The heap starts 4096 bytes in, and its chunks start after 20 header bytes and 32767
    // four-byte master pointers: 20 + 4 * 32767 = 131088.
    if (file.size() < kAt + kFirst + 16) return "the file is too small";
    const uint8_t* h = file.data() + kAt;
    const uint32_t size = vantor::ReadBE32(h + 2);
    if (vantor::ReadBE16(h) != 0x2000 || vantor::ReadBE16(h + 12) != kMasters || size > file.size() - kAt)
        return "bad heap header";
    std::map<uint32_t, uint32_t> handles;  // master index -> data offset
    std::vector<uint32_t> freeChunks;
    uint32_t at = kFirst;
    for (;;) {
        if (at > size - 8) return "a chunk runs past the heap at " + std::to_string(at);
        const uint32_t w0 = vantor::ReadBE32(h + at), w1 = vantor::ReadBE32(h + at + 4);
        // A chunk's length is the low 24 bits of its first word. A length of 0 is the terminator,
        // which must sit exactly 8 bytes before the heap's end.
        const uint32_t length = w0 & 0x00FFFFFF;
        if (length == 0) {
            if (at != size - 8) return "a terminator inside the heap at " + std::to_string(at);
            break;
        }
        if (length < 8 || length % 8 || length > size - 8 - at) return "a bad chunk size at " + std::to_string(at);
        if (w0 & 0x80000000u) {
            freeChunks.push_back(at);
        } else if ((w1 >> 28) != 15) {
            // The master pointer's offset lies 2 * (low 24 bits of w1) bytes before the chunk, and
            // it must hold the chunk's data address.
            const uint32_t master = at - 2 * (w1 & 0x00FFFFFF);
            if (master < 20 || master >= kFirst || (master - 20) % 4) return "a bad master offset at " + std::to_string(at);
            if (vantor::ReadBE32(h + master) != kBase + at + 8) return "a master pointer that does not point back";
            handles[(master - 20) / 4] = at + 8;
        }
        at += length;
    }
    for (uint32_t i = 0; i < kMasters; ++i) {
        const uint32_t target = vantor::ReadBE32(h + 20 + 4 * i);
        // Each nonzero master pointer must name a chunk recorded in the walk.
        if (target && handles[i] != target - kBase) return "master pointer " + std::to_string(i) + " names no chunk";
    }
    // Free chunks must be chained in the address order the walk found them. Each link is twice the
    // stored word, added to the current chunk's offset.
    uint32_t link = 2 * vantor::ReadBE32(h + 6);
    for (uint32_t chunk : freeChunks) {
        if (link != chunk) return "the free chain skips the free chunk at " + std::to_string(chunk);
        link = chunk + 2 * vantor::ReadBE32(h + chunk + 4);
    }
    if (link != size - 12) return "the free chain does not end at the heap's end";
    return "";
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which WalkHeap reports as too small.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> RecordDatabase(const std::string& name, uint16_t version, const std::string& bytes) {
    // The image is a 78-byte header, one 8-byte record entry and 2 more bytes, with the record's
    // bytes after them.
    std::vector<uint8_t> image(78 + 8 + 2, 0);
    std::memcpy(image.data(), name.data(), name.size());
    vantor::WriteBE16(&image[34], version);
    vantor::WriteBE32(&image[60], vantor::ReadBE32("DATA"));
    vantor::WriteBE32(&image[64], vantor::ReadBE32("StTs"));
    vantor::WriteBE16(&image[76], 1);
    // The entry's offset is the image size before the bytes are appended, so it points at where
    // they begin.
    vantor::WriteBE32(&image[78], static_cast<uint32_t>(image.size()));
    image.insert(image.end(), bytes.begin(), bytes.end());
    return image;
}

}  // namespace storage

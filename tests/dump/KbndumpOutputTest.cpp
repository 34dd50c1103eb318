// Where kbndump writes: a SoundFont to whatever kind of file is named, and
// WAV files into a directory prepared by someone else, under names taken
// from whatever bytes the bank's sample names hold.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "import/SoundFontConverter.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FifoReader.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"

namespace kbn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd'};

// A bank of short noise samples with the given names.
Bytes BankOfSamples(const std::vector<std::string>& names) {
    test::TestSoundFont font;
    for (std::size_t i = 0; i < names.size(); ++i) {
        font.samples.push_back({names[i], test::MakeSignal(test::Signal::Noise, 40 + i, static_cast<uint32_t>(i + 1))});
    }
    font.instruments.push_back({"i", {test::TestSfZone{{{53, 0}}, {}}}});
    font.presets.push_back({"p", 0, 0, {test::TestSfZone{{{41, 0}}, {}}}});
    const Bytes sf2 = test::BuildSoundFont(font);
    CMemoryStreamIn in(sf2);
    CMemoryStreamOut out;
    ConvertSoundFont(in, out);
    return out.Bytes();
}

// A device that discards what it is given, like /dev/null: made here when
// the tests run as root, so that nothing can happen to the system's own.
void MakeNullDevice(const std::string& path) {
    if (geteuid() != 0 || mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        fs::create_symlink("/dev/null", path);
    }
}

class KbndumpOutput : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFileBytes(dir_ / "in.kbn", BankOfSamples({"a", "b"}));
    }
    test::ProgramResult Dump(std::vector<std::string> args, test::ProgramOptions options = {}) {
        return test::RunProgramIn(dir_.Path().string(), test::KbndumpPath(), std::move(args), std::move(options));
    }

    test::TempDir dir_;
};

// --sf2 OUT, whatever OUT is: a file or nothing is replaced whole, through
// the links that lead to it; a FIFO or a device is written in place and
// stays; "-" is the standard output; a directory or a socket is refused.
struct KindCase {
    const char* name;
    void (*prepare)(const test::TempDir& dir);
    std::string target;
    const char* fifo;  // a FIFO read while the program runs: the output, or "stdout.fifo" for standard output
    std::string err;   // empty: success
    void (*check)(const test::TempDir& dir, const Bytes& sf2);
};

class SoundFontOutputKind : public KbndumpOutput, public testing::WithParamInterface<KindCase> {};

TEST_P(SoundFontOutputKind, IsReplacedWrittenInPlaceOrRefused) {
    const KindCase& c = GetParam();
    ASSERT_EQ(Dump({"--sf2", "reference.sf2", "in.kbn"}).status, 0);
    const Bytes sf2 = test::ReadFileBytes(dir_ / "reference.sf2");
    fs::remove(dir_ / "reference.sf2");
    c.prepare(dir_);
    test::ProgramResult result;
    test::ProgramOptions options;
    if (c.fifo != nullptr && std::string(c.fifo) == "stdout.fifo") options.outputPath = dir_ / c.fifo;
    const auto run = [&] { result = Dump({"--sf2", c.target, "in.kbn"}, options); };
    if (c.fifo != nullptr) {
        const std::string received = test::ReadFifoWhile(dir_ / c.fifo, run);
        EXPECT_EQ(Bytes(received.begin(), received.end()), sf2);
        EXPECT_TRUE(fs::is_fifo(dir_ / c.fifo));
    } else {
        run();
    }
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    if (c.check != nullptr) c.check(dir_, sf2);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left";
    }
}

void Nothing(const test::TempDir&) {}
void ExpectWritten(const test::TempDir& dir, const Bytes& sf2) { EXPECT_EQ(test::ReadFileBytes(dir / "out.sf2"), sf2); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, SoundFontOutputKind,
    testing::Values(
        KindCase{"Missing", Nothing, "out.sf2", nullptr, "", ExpectWritten},
        KindCase{"File", [](const test::TempDir& d) { test::WriteFileBytes(d / "out.sf2", kOld); }, "out.sf2", nullptr,
                 "", ExpectWritten},
        KindCase{"Link",
                 [](const test::TempDir& d) {
                     fs::create_directory(d / "real");
                     test::WriteFileBytes(d / "real/bank.sf2", kOld);
                     fs::create_symlink("real/bank.sf2", d / "out.sf2");
                 },
                 "out.sf2", nullptr, "",
                 [](const test::TempDir& d, const Bytes& sf2) {
                     EXPECT_TRUE(fs::is_symlink(d / "out.sf2"));
                     EXPECT_EQ(test::ReadFileBytes(d / "real/bank.sf2"), sf2);
                 }},
        KindCase{"DanglingLink",
                 [](const test::TempDir& d) {
                     fs::create_directory(d / "real");
                     fs::create_symlink("real/new.sf2", d / "out.sf2");
                 },
                 "out.sf2", nullptr, "",
                 [](const test::TempDir& d, const Bytes& sf2) { EXPECT_EQ(test::ReadFileBytes(d / "real/new.sf2"), sf2); }},
        KindCase{"Fifo", Nothing, "out.sf2", "out.sf2", "", nullptr},
        KindCase{"NullDevice", [](const test::TempDir& d) { MakeNullDevice(d / "out.sf2"); }, "out.sf2", nullptr, "",
                 [](const test::TempDir& d, const Bytes&) { EXPECT_TRUE(fs::is_character_file(d / "out.sf2")); }},
        KindCase{"StandardOutput", Nothing, "-", "stdout.fifo", "",
                 [](const test::TempDir& d, const Bytes&) { EXPECT_FALSE(fs::exists(d / "-")); }},
        KindCase{"DevStdout", Nothing, "/dev/stdout", "stdout.fifo", "", nullptr},
        KindCase{"Directory", [](const test::TempDir& d) { fs::create_directory(d / "out.sf2"); }, "out.sf2", nullptr,
                 "out.sf2: is a directory; not writing over it\n",
                 [](const test::TempDir& d, const Bytes&) { EXPECT_TRUE(fs::is_empty(d / "out.sf2")); }},
        KindCase{"Socket",
                 [](const test::TempDir& d) {
                     const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     const std::string path = d / "out.sf2";
                     ASSERT_LT(path.size(), sizeof address.sun_path);
                     std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
                     ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                     close(fd);
                 },
                 "out.sf2", nullptr, "out.sf2: is a socket; not writing over it\n",
                 [](const test::TempDir& d, const Bytes&) { EXPECT_TRUE(fs::is_socket(d / "out.sf2")); }}),
    [](const testing::TestParamInfo<KindCase>& tested) { return std::string(tested.param.name); });

// A sample longer than a WAV file can hold is refused, named, before it is
// decoded: the bank claims it, sparse zeros on disk.
TEST_F(KbndumpOutput, ASampleTooLongForAWavFileIsRefusedBeforeItIsDecoded) {
    constexpr uint32_t kLength = 2415919104;
    const uint64_t bits = 6 * (kLength / 32 + 1) + uint64_t{kLength};
    const Bytes head = test::ByteBuilder()
                           .Text("KBN-")
                           .U32(1)
                           .Name("Piano C4")
                           .U32(kLength)
                           .U32(0)
                           .U32(0)
                           .U32(44100)
                           .U8(60)
                           .U8(0)
                           .U8(1)
                           .Zeros(5)
                           .U16(32)
                           .U64(bits)
                           .Take();
    test::WriteFileBytes(dir_ / "long.kbn", head);
    fs::resize_file(dir_ / "long.kbn", head.size() + bits / 8 + 1 + 8);  // the stream, no instrument, no preset
    const test::ProgramResult result = Dump({"--extract", "samples", "long.kbn"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "long.kbn: sample 0 \"Piano C4\" has 2415919104 frames; a WAV file holds at most 2147483595\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "samples"));
}

// --extract DIR with any sample names, into a directory where each name it
// makes may already hold something planted: a file, a link to a file
// outside, a link leading nowhere outside, a FIFO, a link to a device, a
// directory. Every WAV file lands as a regular file in DIR itself; nothing
// outside DIR is written or created; a directory in the way stops the run
// there, named; no temporary file remains.
enum class Planted { Nothing, File, Link, DanglingLink, Fifo, DeviceLink, Directory };
constexpr int kPlantedKinds = 7;

std::string RandomName(std::mt19937& random) {
    static const std::string kTricky = "/..  ";
    std::string name;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 20)(random);
    for (std::size_t i = 0; i < length; ++i) {
        if (random() % 3 == 0) {
            name.push_back(kTricky[random() % kTricky.size()]);
        } else {
            name.push_back(static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random)));
        }
    }
    return name;
}

TEST(KbndumpExtract, WritesOnlyRegularFilesInTheDirectoryWhateverIsPlantedThere) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempDir dir;
        std::vector<std::string> names = {"..", "../../x", "/"};
        while (names.size() < 10) names.push_back(RandomName(random));
        std::shuffle(names.begin(), names.end(), random);
        test::WriteFileBytes(dir / "in.kbn", BankOfSamples(names));
        ASSERT_EQ(test::RunProgramIn(dir.Path().string(), test::KbndumpPath(), {"--extract", "reference", "in.kbn"})
                      .status,
                  0);

        // The names it makes, in sample order: one plain file each in the directory.
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir / "reference")) {
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
            files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), names.size());

        // What waits at each name: every kind at least once, a directory at most once.
        fs::create_directory(dir / "samples");
        fs::create_directory(dir / "outside");
        std::vector<Planted> planted(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) planted[i] = static_cast<Planted>(i % (kPlantedKinds - 1));
        if (round % 2 == 1) planted[random() % files.size()] = Planted::Directory;
        std::shuffle(planted.begin(), planted.end(), random);
        std::size_t stop = files.size();  // the first name the run cannot take
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string at = dir / ("samples/" + files[i]);
            const std::string outside = dir / ("outside/" + std::to_string(i));
            switch (planted[i]) {
                case Planted::Nothing: break;
                case Planted::File: test::WriteFileBytes(at, kOld); break;
                case Planted::Link:
                    test::WriteFileBytes(outside, kOld);
                    fs::create_symlink("../outside/" + std::to_string(i), at);
                    break;
                case Planted::DanglingLink: fs::create_symlink(outside, at); break;
                case Planted::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); break;
                case Planted::DeviceLink:
                    MakeNullDevice(outside);
                    fs::create_symlink(outside, at);
                    break;
                case Planted::Directory:
                    fs::create_directory(at);
                    stop = std::min(stop, i);
                    break;
            }
        }
        const auto outsideBefore = std::distance(fs::directory_iterator(dir / "outside"), {});

        const test::ProgramResult result =
            test::RunProgramIn(dir.Path().string(), test::KbndumpPath(), {"--extract", "samples", "in.kbn"});
        if (stop == files.size()) {
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "samples/" + files[stop] + ": is a directory; not writing over it\n");
        }
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(dir / "samples")) {
            ++entries;
            EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left";
        }
        std::size_t expected = stop;  // the WAV files written, then what was planted past them
        for (std::size_t i = stop; i < files.size(); ++i) expected += planted[i] != Planted::Nothing;
        EXPECT_EQ(entries, expected);
        for (std::size_t i = 0; i < stop; ++i) {
            const std::string at = dir / ("samples/" + files[i]);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << files[i];
            EXPECT_EQ(test::ReadFileBytes(at), test::ReadFileBytes(dir / ("reference/" + files[i]))) << files[i];
        }
        // Outside: the files linked to are untouched, no dangling link's target made, devices stay.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), {}), outsideBefore);
        for (const auto& entry : fs::directory_iterator(dir / "outside")) {
            if (fs::is_regular_file(fs::symlink_status(entry.path()))) {
                EXPECT_EQ(test::ReadFileBytes(entry.path().string()), kOld) << entry.path();
            }
        }
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.kbn", "outside", "reference", "samples"}));
    }
}

}  // namespace
}  // namespace kbn

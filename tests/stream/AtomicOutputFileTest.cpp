/*
 * Tests CAtomicOutputFile, which must leave nothing at the target until Commit and then put the
 * whole file there. Each test works in a fresh TempDir and checks the target's bytes, mode and
 * link state after committing, and that no temporary file remains. Further cases cover a name at
 * the 255-byte limit, refusing a target that is the input under another name, and a
 * COutputDirectory that keeps receiving files after its directory is renamed.
 */
#include "stream/AtomicOutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"

namespace kbn {
namespace {

TEST(AtomicOutputFile, CommitPutsTheWholeFileInPlace) {
    test::TempDir dir;
    const std::string target = dir / "out.kbn";
    {
        CAtomicOutputFile output(target);
        output.Stream().Write("bank", 4);
        EXPECT_FALSE(std::filesystem::exists(target));  // nothing at the target before the commit
        output.Commit();
    }
    EXPECT_EQ(test::ReadFileBytes(target), (std::vector<uint8_t>{'b', 'a', 'n', 'k'}));
    // Only the target in the listing means no temporary file stayed behind.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.kbn"});
}

TEST(AtomicOutputFile, ANewFileGetsTheUsualPermissions) {
    test::TempDir dir;
    const std::string target = dir / "out.kbn";
    // umask is process-wide, so it is set to 022 and restored right after the commit; the expected
    // 0644 is 0666 with 022 cleared.
    const mode_t previous = umask(022);
    CAtomicOutputFile output(target);
    output.Commit();
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Replacing an output keeps what its user set up: the permission bits (but
// for setuid and setgid, which would hand the file's new owner's rights to
// whoever runs it), the symbolic link in place of the file, a name near the
// system's limit.
struct SetUpCase {
    const char* name;
    std::function<void(const test::TempDir&)> prepare;  // makes "out.kbn"
    const char* written;                                   // where the bytes end up
    // Expected mode of the file at written, checked with the setuid, setgid and sticky bits
    // included.
    mode_t mode;
};

class AtomicOutputFileKeeps : public testing::TestWithParam<SetUpCase> {};

TEST_P(AtomicOutputFileKeeps, WhatTheUserSetUp) {
    const SetUpCase& c = GetParam();
    test::TempDir dir;
    // The "real" directory must exist before prepare, which writes or links into it.
    std::filesystem::create_directory(dir.Path() / "real");
    c.prepare(dir);
    // Taken before the write so the later check compares against the setup, not against the
    // result.
    const bool wasLink = std::filesystem::is_symlink(dir.Path() / "out.kbn");
    CAtomicOutputFile output(dir / "out.kbn");
    output.Stream().Write("new", 3);
    output.Commit();
    EXPECT_EQ(test::ReadFileBytes(dir / c.written), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(std::filesystem::is_symlink(dir.Path() / "out.kbn"), wasLink);
    struct stat info {};
    ASSERT_EQ(stat((dir / c.written).c_str(), &info), 0);
    // Masking with 07777 keeps the special bits, so a setuid bit carried over would fail.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    // Searched recursively so that a temporary left beside a link's target in real/ also counts;
    // any .tmp extension is a leftover.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left";
    }
}

void OldFile(const std::string& path, mode_t mode) {
    test::WriteFileBytes(path, {1, 2, 3});
    // chmod after writing sets the exact mode whatever the umask is.
    chmod(path.c_str(), mode);
}

// SetIdBitsDropped expects 07755 to become 01755: setuid (04000) and setgid (02000) are cleared
// and the sticky bit kept. In LinkToALink the inner link's relative target resolves against real/,
// so both links end at real/bank.kbn. A dangling link makes the commit create the file it names.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicOutputFileKeeps,
    testing::Values(
        SetUpCase{"ReadOnly", [](const test::TempDir& d) { OldFile(d / "out.kbn", 0444); }, "out.kbn", 0444},
        SetUpCase{"GroupOnly", [](const test::TempDir& d) { OldFile(d / "out.kbn", 0640); }, "out.kbn", 0640},
        SetUpCase{"SetIdBitsDropped", [](const test::TempDir& d) { OldFile(d / "out.kbn", 07755); }, "out.kbn",
                  01755},
        SetUpCase{"Link",
                  [](const test::TempDir& d) {
                      OldFile(d / "real/bank.kbn", 0600);
                      std::filesystem::create_symlink("real/bank.kbn", d.Path() / "out.kbn");
                  },
                  "real/bank.kbn", 0600},
        SetUpCase{"LinkToALink",
                  [](const test::TempDir& d) {
                      OldFile(d / "real/bank.kbn", 0600);
                      std::filesystem::create_symlink("bank.kbn", d.Path() / "real/link.kbn");
                      std::filesystem::create_symlink(d / "real/link.kbn", d.Path() / "out.kbn");
                  },
                  "real/bank.kbn", 0600},
        SetUpCase{"DanglingLink",
                  [](const test::TempDir& d) {
                      std::filesystem::create_symlink("real/new.kbn", d.Path() / "out.kbn");
                  },
                  "real/new.kbn", 0644}),
    [](const testing::TestParamInfo<SetUpCase>& tested) { return tested.param.name; });

TEST(AtomicOutputFile, ANameNearTheLimitGetsAShorterTemporaryName) {
    test::TempDir dir;
    const std::string target = dir / (std::string(251, 'n') + ".kbn");  // 255 bytes, the most a name has
    CAtomicOutputFile output(target);
    output.Stream().Write("new", 3);
    // The commit must succeed even though the target name plus any suffix would exceed the limit.
    output.Commit();
    EXPECT_EQ(test::ReadFileBytes(target).size(), 3u);
}

TEST(AtomicOutputFile, RefusesTheInputUnderAnyName) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "in.kbn", {1, 2, 3});
    std::filesystem::create_symlink("in.kbn", dir.Path() / "link.kbn");
    std::filesystem::create_hard_link(dir.Path() / "in.kbn", dir.Path() / "hard.kbn");
    // Plain, dotted, symbolic-link and hard-link names all reach the same file, and the
    // constructor must refuse each before anything is written.
    for (const std::string name : {"in.kbn", "./in.kbn", "link.kbn", "hard.kbn"}) {
        const std::string target = dir / name;
        try {
            CAtomicOutputFile output(target, dir / "in.kbn");
            ADD_FAILURE() << name;
        } catch (const CError& e) {
            EXPECT_EQ(std::string(e.what()), target + ": is the input file itself; not writing over it");
        }
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "in.kbn"), (std::vector<uint8_t>{1, 2, 3}));
    // Three entries, in.kbn, link.kbn and hard.kbn, show that no temporary was made.
    EXPECT_EQ(dir.List().size(), 3u);
}

// The directory is opened once: renamed, and a link to elsewhere put in its
// place, it still receives the file.
TEST(AtomicOutputFile, ADirectoryHeldOpenReceivesItsFilesWhereverItMoves) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "samples");
    std::filesystem::create_directory(dir.Path() / "elsewhere");
    const COutputDirectory samples(dir / "samples", false);
    // After the directory is opened, its old name becomes a link to an empty directory, so a write
    // by path would land there instead.
    std::filesystem::rename(dir.Path() / "samples", dir.Path() / "moved");
    std::filesystem::create_directory_symlink("elsewhere", dir.Path() / "samples");
    CAtomicOutputFile output(samples, "000-a.wav");
    output.Stream().Write("new", 3);
    output.Commit();
    EXPECT_EQ(test::ReadFileBytes(dir / "moved/000-a.wav"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    // Nothing may reach the directory now standing at the old name.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "elsewhere"));
}

}  // namespace
}  // namespace kbn

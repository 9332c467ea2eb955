/*
 * Checks how the configuration storage loads, edits and saves an XML document, using real files
 * and real locks in a temporary folder. Opening a storage reads the file under a lock into a
 * document in memory; sections and their entries are views on that document, and the file changes
 * when it is saved. The mode given at opening decides the rest: reading mode is strict and fails
 * on absent sections or unusable values, while writing mode creates sections and falls back to
 * defaults. Many tests compare the whole error text, so the order of the context lines added by
 * each layer is part of what is fixed here.
 */
#include "plugin/config/plugin_config_storage.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/text_encoding.h"
#include "plugin/config/configured_repository_list.h"
#include "plugin/locks/tests/lock_holder_child.h"
#include "tests/support/file_text.h"
#include "tests/support/fresh_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CPluginConfigEntry;
using plug_common::CPluginConfigStorage;
using test_support::mode_of;
using test_support::read_file;
using test_support::what_of;
using test_support::write_file;

// The sections of the plug-in configuration in the order the configuration model writes them.
const std::vector<std::string> kSectionOrder = {"CAVerificationParameters",
                                                "AdditionalCertificatePaths",
                                                "ProxyConfig",
                                                "HQSConnectionParams",
                                                "Certificate",
                                                "AuthenticationContext",
                                                "EntitySpecificCertificates",
                                                "BackupForRestoreParams",
                                                "AgentParams",
                                                "RepositoryParams",
                                                "PluginParameters"};

// A storage on files in a temporary folder, its locks in the folder's own lock directory.
class PluginConfigStorageTest : public ::testing::Test {
protected:
    PluginConfigStorageTest() : folder_("kavor plug-in config") {}

    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }
    std::string config() const { return at("kavor_config.xml"); }
    // Keeps the locks inside the test's own folder, so tests do not wait for each other. The times
    // are short so that the test that runs into a held lock ends quickly.
    plug_common::config_lock_t lock_settings() const {
        return plug_common::config_lock_t{at("locks"), {std::chrono::seconds(1), std::chrono::seconds(0)}};
    }
    // Reads the file anew at each call. Two storages opened on one file hold separate documents
    // and do not see each other's edits before a save and a new load.
    CPluginConfigStorage open(bool writingMode) const {
        return CPluginConfigStorage(util::utf8_to_wide(config()), writingMode, lock_settings());
    }
    // The what() text of opening the configuration in the given mode.
    std::string failure_of_open(bool writingMode) const {
        return what_of([&] { open(writingMode); });
    }

private:
    test_support::temp_folder_t folder_;
};

TEST_F(PluginConfigStorageTest, WritingModeWritesNothingUntilTheFirstSaveWhichCreatesAPrivateFile) {
    // A file created with the usual 0666 would come out as 0644 under this mask, so the 0600
    // expected below must come from the storage itself. The mask belongs to the whole process, so
    // the old one is put back afterwards.
    const mode_t previous = ::umask(022);
    {
        CPluginConfigStorage storage = open(true);
        EXPECT_EQ(mode_of(config()), 0xffffffffu);  // no file yet
        // In writing mode asking for a section creates it, so the order of these calls becomes the
        // order in the file.
        for (const std::string& name : kSectionOrder) {
            storage.GetSection(name);
        }
        // A second request finds the section made above and does not add another, as the saved
        // text shows.
        storage.GetSection("HQSConnectionParams")->SetInt("hqsPort", 10006);
        storage.GetSection("AgentParams")->SetString("compression", "Lz4");
        storage.GetSection("CAVerificationParameters")->SetBool("enabled", true);
        storage.GetSection("RepositoryParams")
            ->CreateChild("Repository")
            ->SetString("repositoryID", "{00000000-0000-0000-0000-000000000001}");
        // The edits so far live in memory; the file appears with Save.
        EXPECT_EQ(mode_of(config()), 0xffffffffu);
        storage.Save();
    }
    ::umask(previous);
    EXPECT_EQ(read_file(config()),
              "<Config>\n"
              "    <CAVerificationParameters enabled=\"true\" />\n"
              "    <AdditionalCertificatePaths />\n"
              "    <ProxyConfig />\n"
              "    <HQSConnectionParams hqsPort=\"10006\" />\n"
              "    <Certificate />\n"
              "    <AuthenticationContext />\n"
              "    <EntitySpecificCertificates />\n"
              "    <BackupForRestoreParams />\n"
              "    <AgentParams compression=\"Lz4\" />\n"
              "    <RepositoryParams>\n"
              "        <Repository repositoryID=\"{00000000-0000-0000-0000-000000000001}\" />\n"
              "    </RepositoryParams>\n"
              "    <PluginParameters />\n"
              "</Config>\n");
    EXPECT_EQ(mode_of(config()), 0600u);

    // Read back strictly.
    CPluginConfigStorage reader = open(false);
    // The defaults passed here differ from the stored values (0 against 10006, false against
    // true), so a default cannot pass for a value that was read.
    EXPECT_EQ(reader.GetSection("HQSConnectionParams")->GetInt("hqsPort", 0), 10006);
    EXPECT_TRUE(reader.GetSection("CAVerificationParameters")->GetBool("enabled", false));
    EXPECT_EQ(reader.GetEntries("RepositoryParams", "Repository").at(0)->GetString("repositoryID", ""),
              "{00000000-0000-0000-0000-000000000001}");
}

TEST_F(PluginConfigStorageTest, ReadingModeOnAMissingFileFails) {
    // Reading mode does not start from an empty document when there is no file; it names the path
    // and fails.
    EXPECT_EQ(failure_of_open(false), "Cannot find configuration file: " + config() +
                                          "\nFailed to load plug-in configuration file: " + config());
}

TEST_F(PluginConfigStorageTest, AFileThatCannotBeOpenedFailsWithTheMessageOfTheMode) {
    // A directory at the file's place opens for reading but not for writing.
    ASSERT_EQ(::mkdir(config().c_str(), 0700), 0);
    EXPECT_EQ(failure_of_open(true), "Is a directory\nPOSIX: Failed to create or open file [" + config() +
                                         "].\nFailed to write to configuration file: " + config() +
                                         "\nFailed to load plug-in configuration file: " + config());
    // A file in a folder that does not exist cannot be created either.
    const std::string nested = at("missing/kavor_config.xml");
    EXPECT_EQ(what_of([&] { CPluginConfigStorage(util::utf8_to_wide(nested), true, lock_settings()); }),
              "No such file or directory\nPOSIX: Failed to create or open file [" + nested +
                  "].\nFailed to write to configuration file: " + nested +
                  "\nFailed to load plug-in configuration file: " + nested);
    // The failed open did not create the absent folder.
    EXPECT_EQ(mode_of(at("missing")), 0xffffffffu);
}

TEST_F(PluginConfigStorageTest, LoadsEmptyAndMalformedFilesByTheMode) {
    // Shared by the two cases below: a file with nothing but white space counts as empty, just
    // like one of zero length.
    const std::string empty_in_reading_mode =
        "Failed to load configuration file: Error document empty.\n"
        "--tr:Failed to load configuration file from path: " +
        config() + "\n--tr:Failed to load configuration file: " + config() +
        "\nFailed to load plug-in configuration file: " + config();
    struct case_t {
        const char* content;
        bool writingMode;
        std::string failure;  // "" for none
    };
    // Writing mode accepts an empty file as a fresh start but still refuses malformed XML. If it
    // began with an empty document there, the next save would replace a file that someone may only
    // have mistyped.
    const case_t cases[] = {
        {"", false, empty_in_reading_mode},
        {" \n", false, empty_in_reading_mode},
        {"", true, ""},
        {"<Config><HQSConnectionParams hqsPort=\"1\"></Config>", true,
         "Failed to load configuration file: Error reading end tag.\n--tr:Failed to load configuration file "
         "from "
         "path: " +
             config() + "\n--tr:Failed to load configuration file: " + config() +
             "\nFailed to load plug-in configuration file: " + config()},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.content) + (c.writingMode ? " in writing mode" : " in reading mode"));
        write_file(config(), c.content);
        if (c.failure.empty()) {
            CPluginConfigStorage storage = open(c.writingMode);
            // An empty file gives a document without a root: the root is added when a section is
            // asked for, not by loading.
            EXPECT_EQ(xmlpp::SerializeDocument(storage.GetDocument()), "");
        } else {
            EXPECT_EQ(failure_of_open(c.writingMode), c.failure);
        }
        EXPECT_EQ(read_file(config()), c.content);  // never changed by a load
    }
}

TEST_F(PluginConfigStorageTest, ADocumentWithoutRootFailsInReadingModeAndGetsOneInWritingMode) {
    // Well-formed XML whose top element is not "Config". Loading it succeeds in both modes, and
    // the difference shows when a section is requested.
    write_file(config(), "<!-- kept --><Other a=\"1\" />");
    CPluginConfigStorage reader = open(false);
    EXPECT_EQ(what_of([&] { reader.GetSection("HQSConnectionParams"); }),
              "There is no node with the specified name: [Config].\n"
              "--tr:Failed to get node [HQSConnectionParams] from configuration file");

    CPluginConfigStorage writer = open(true);
    // The root is created on the way to the section and put after the top-level nodes already
    // there, so the comment and the foreign element survive the save.
    writer.GetSection("HQSConnectionParams")->SetString("hqsHostName", "hqs");
    writer.Save();
    EXPECT_EQ(read_file(config()),
              "<!-- kept -->\n<Other a=\"1\" />\n<Config>\n    <HQSConnectionParams hqsHostName=\"hqs\" "
              "/>\n</Config>\n");
}

TEST_F(PluginConfigStorageTest, StrictReadsFailWhereLenientOnesGiveTheDefault) {
    write_file(config(), "<Config><S negative=\"-1\" word=\"abc\" flag=\"yes\" text=\"t\" /></Config>");
    // Both storages read the same file; the mode is handed on to their entries, so "strict" and
    // "lenient" below differ in nothing else.
    CPluginConfigStorage reader = open(false);
    CPluginConfigStorage writer = open(true);
    const auto strict = reader.GetSection("S");
    const auto lenient = writer.GetSection("S");
    // An entry on a node without a document, with the lenient flag off. The same null node with
    // the flag on gives the default further down.
    const CPluginConfigEntry null_entry(xmlpp::CXmlNode(xmlpp::xml_document_ptr_t()), false);

    EXPECT_EQ(what_of([&] { strict->GetUInt("negative", 7); }), "bad numeric conversion: negative overflow");
    EXPECT_EQ(lenient->GetUInt("negative", 7), 7u);
    // The value is there and fits a signed number, so -1 is returned and the default 7 is not
    // used. The unsigned read of the same attribute fails in strict mode.
    EXPECT_EQ(strict->GetInt("negative", 7), -1);
    EXPECT_EQ(what_of([&] { strict->GetInt("word", 7); }),
              "Unexpected type of the attribute. Attribute: [word].");
    EXPECT_EQ(lenient->GetInt("word", 7), 7);
    // A strict read ignores the default it is given: an absent attribute is an error even though
    // "d" was offered.
    EXPECT_EQ(what_of([&] { strict->GetString("missing", "d"); }),
              "Attribute value is not specified. Attribute: [missing].");
    EXPECT_EQ(lenient->GetString("missing", "d"), "d");
    EXPECT_EQ(lenient->GetString("text", "d"), "t");
    EXPECT_TRUE(strict->GetBool("flag", false));  // any text but "false" and "0" reads true
    EXPECT_EQ(what_of([&] { null_entry.GetString("text", "d"); }),
              "Configuration file contains invalid xml node");
    EXPECT_EQ(CPluginConfigEntry(xmlpp::CXmlNode(xmlpp::xml_document_ptr_t()), true).GetInt("x", 3), 3);

    EXPECT_EQ(what_of([&] { reader.GetSection("Missing"); }),
              "There is no node with the specified name: [Missing].\n"
              "--tr:Failed to get node [Missing] from configuration file");
    // A list read goes through the section lookup, so its error repeats the text above and adds
    // one trace line.
    EXPECT_EQ(what_of([&] { reader.GetEntries("Missing", "Item"); }),
              "There is no node with the specified name: [Missing].\n"
              "--tr:Failed to get node [Missing] from configuration file\n"
              "--tr:Failed to get [Item] from node [Missing]");
}

TEST_F(PluginConfigStorageTest, ListItemsRunFromTheFirstItemToTheLastElement) {
    // The items begin at the first "Repository" and run to the last element, whatever the later
    // ones are called: "Before" is left out because it stands ahead, while "Other" is included
    // because it stands between.
    write_file(
        config(),
        "<Config><RepositoryParams><Before /><Repository n=\"1\" /><Other n=\"2\" /><Repository n=\"3\" />"
        "</RepositoryParams></Config>");
    CPluginConfigStorage storage = open(true);
    std::vector<std::string> names;
    for (const auto& item : storage.GetEntries("RepositoryParams", "Repository")) {
        names.push_back(xmlpp::GetNodeName(item->GetNode()) + item->GetString("n", ""));
        EXPECT_TRUE(item->IsLenient());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Repository1", "Other2", "Repository3"}));
    // In writing mode neither an absent section nor a section without such items is an error; both
    // give an empty list.
    EXPECT_TRUE(storage.GetEntries("Absent", "Repository").empty());
    EXPECT_TRUE(storage.GetEntries("RepositoryParams", "None").empty());

    // Replacing the items puts the new ones after the other children, in the order made.
    storage.RemoveChildren("RepositoryParams", "Repository");
    const auto section = storage.GetSection("RepositoryParams");
    section->CreateChild("Repository")->SetInt("n", 4);
    section->CreateChild("Repository")->SetInt("n", 5);
    // Removing a section that is not there is no error, whereas RemoveChildren below fails for an
    // absent parent. After this call the document has no "Absent", whether or not the read above
    // made one.
    storage.RemoveSection("Absent");
    EXPECT_EQ(
        xmlpp::SerializeDocument(storage.GetDocument()),
        "<Config><RepositoryParams><Before /><Other n=\"2\" /><Repository n=\"4\" /><Repository n=\"5\" />"
        "</RepositoryParams></Config>");
    EXPECT_EQ(what_of([&] { storage.RemoveChildren("Missing", "Repository"); }),
              "There is no node with the specified name: [Missing].\n"
              "--tr:Failed to remove child node [Repository] from [Missing]");

    // Exactly the two new items: "Other" now stands before the first "Repository", so the run to
    // the last element no longer takes it in.
    EXPECT_EQ(section->GetChildren("Repository", false).size(), 2u);

    // Nested lists, created under the flag.
    const auto nested = section->GetNestedChildren("Paths", "Path", true);
    EXPECT_TRUE(nested.empty());
    EXPECT_EQ(what_of([&] { section->GetNestedChildren("NoPaths", "Path", false); }),
              "There is no node with the specified name: [NoPaths].\n--tr:Failed to get [Path] from node "
              "[NoPaths]");
}

TEST_F(PluginConfigStorageTest, SavingKeepsTheModeOfAnExistingFileAndSaveToCreatesAPrivateOne) {
    write_file(config(), "<Config />");
    // Set explicitly, so the check does not depend on the process's umask. 0644 also differs from
    // the 0600 of a newly created file, which makes it visible that an existing file keeps its own
    // mode.
    ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
    CPluginConfigStorage storage = open(true);
    storage.GetSection("PluginParameters")->SetString("k", "v");
    storage.Save();
    EXPECT_EQ(mode_of(config()), 0644u);
    EXPECT_EQ(read_file(config()), "<Config>\n    <PluginParameters k=\"v\" />\n</Config>\n");

    // The folder "copy" does not exist yet, and SaveTo makes it. The target is a new file, so it
    // gets 0600 and does not take over the 0644 of the configuration.
    storage.SaveTo(at("copy/kavor_config.xml"));
    EXPECT_EQ(mode_of(at("copy/kavor_config.xml")), 0600u);
    EXPECT_EQ(read_file(at("copy/kavor_config.xml")), read_file(config()));
}

// A value written by hand with a bare "&" is read as written, and saved so that it reads back so.
TEST_F(PluginConfigStorageTest, AHandWrittenAmpersandIsKeptThroughLoadAndSave) {
    write_file(config(), "<Config><PluginParameters k=\"a & b\" /></Config>");
    const std::string saved = "<Config>\n    <PluginParameters k=\"a &amp; b\" />\n</Config>\n";
    // The first round reads the bare "&", the second reads the "&amp;" that the first one saved.
    // The text being equal after both rounds shows that the ampersand is not escaped a second
    // time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CPluginConfigStorage storage = open(true);
        EXPECT_EQ(storage.GetSection("PluginParameters")->GetString("k", ""), "a & b");
        storage.Save();
        EXPECT_EQ(read_file(config()), saved);
    }
}

TEST_F(PluginConfigStorageTest, ASaveOrLoadThatCannotTakeTheLockFailsAndLeavesTheFileAlone) {
    write_file(config(), "<Config />");
    // Opened before the lock is taken, since loading needs the same lock and would fail as well.
    CPluginConfigStorage storage = open(true);
    storage.GetSection("PluginParameters")->SetString("k", "v");
    // The lock's name is "LCK." and the file's name without its extension, inside the lock
    // directory: kavor_config.xml gives LCK.kavor_config.
    const std::string lock_path = storage.GetLockPath(config());
    EXPECT_EQ(lock_path, at("locks/LCK.kavor_config"));

    // From here until kill() the lock is held by a child process, so the storage meets a real
    // conflict between processes.
    test_support::lock_holder_child_t holder(lock_path);
    EXPECT_EQ(what_of([&] { storage.Save(); }),
              "Timed out waiting for the lock.\n--tr:Unable to lock mutex [" + lock_path +
                  "]\nFailed to save plug-in configuration to file: " + config());
    EXPECT_EQ(read_file(config()), "<Config />");
    // Reading takes the lock too, so a load cannot see a half-written file from a save that runs
    // at the same time under that lock.
    EXPECT_EQ(failure_of_open(false), "Timed out waiting for the lock.\n--tr:Unable to lock mutex [" +
                                          lock_path +
                                          "]\n--tr:Failed to load configuration file from path: " + config() +
                                          "\n--tr:Failed to load configuration file: " + config() +
                                          "\nFailed to load plug-in configuration file: " + config());

    holder.kill();
    // The failed save lost nothing: the edit is still in the storage's document, and the same
    // object writes it once the lock is free.
    storage.Save();
    EXPECT_EQ(read_file(config()), "<Config>\n    <PluginParameters k=\"v\" />\n</Config>\n");
}

TEST_F(PluginConfigStorageTest, SetConfigFileModeMakesTheFilePrivateAndRefusesALinkAtItsPlace) {
    write_file(config(), "<Config />");
    // Starts from a mode that others can read and write, so the result shows that the bits are
    // taken away.
    ASSERT_EQ(::chmod(config().c_str(), 0666), 0);
    plug_common::SetConfigFileMode(config());
    EXPECT_EQ(mode_of(config()), 0600u);

    write_file(at("victim"), "x");
    // 0644 differs from the 0600 that SetConfigFileMode sets, so following the link would show in
    // the target's mode.
    ASSERT_EQ(::chmod(at("victim").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(at("victim").c_str(), at("link.xml").c_str()), 0);
    // The text is that of ELOOP: a symbolic link at the path is refused and not followed, and the
    // mode of the file behind it stays as it was.
    EXPECT_EQ(what_of([&] { plug_common::SetConfigFileMode(at("link.xml")); }),
              "Too many levels of symbolic links\nchmod(" + at("link.xml") + ") has failed.");
    EXPECT_EQ(mode_of(at("victim")), 0644u);
}

// The list is the process's: loading a configuration in another test initializes it.
TEST(ConfiguredRepositoryList, KeepsTheFirstListItIsGiven) {
    // The instance lasts as long as the process and keeps its first list, so the check for an
    // uninitialized list needs a process in which nothing has loaded a configuration yet.
    test_support::in_fresh_process([] {
        plug_common::ConfiguredRepositoryList& list = plug_common::ConfiguredRepositoryList::Instance();
        const guid::guid_t first("{00000000-0000-0000-0000-000000000001}");
        const guid::guid_t second("{00000000-0000-0000-0000-000000000002}");
        // Asking before Initialize is an error and not a plain "false", so a caller cannot mistake
        // a list that was not loaded for one that lacks the id.
        EXPECT_EQ(what_of([&] { list.Contains(first); }), "Configured repository list is not initialized");
        list.Initialize({first});
        // The second call neither throws nor adds to the list: the first id is still found, and
        // the second is not.
        list.Initialize({second});
        EXPECT_TRUE(list.Contains(first));
        EXPECT_FALSE(list.Contains(second));
    });
}

}  // namespace

// The FTP commands against a real pyftpdlib server on loopback: one control connection per job,
// folders level by level, listings judged whole, uploads, sizes and the one-file upload.
#include "notify/ftp_client.h"

#include "ftp_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>
#include <fstream>

namespace {

// Drives TFtpClient and the one-call UploadFileByFtp against a live server and judges them from
// both ends: by the results and error text the client gives, and by the files and commands the
// server recorded. The fixture gives each test its own server and temporary folder, and Account
// turns the server's port into settings. The user name also picks how the server behaves, so a
// refusal is arranged by logging in as another user. A client has to Connect before its other
// commands, and the direct client calls share the one Wait limit.
constexpr int Wait = 20000;

// Accounts such as "nomkd", "nofacts" and "cutter" share this password and differ only in how the
// server treats them. Fields not set here keep the defaults of TFtpSettings.
TFtpSettings Account(const qvtest::FtpServer& server, const std::string& user = "user")
{
    TFtpSettings s;
    s.Host = "127.0.0.1";
    s.Port = server.Port();
    s.UserName = user;
    s.Password = "secret";
    return s;
}

// Whole lines are compared, case included, so "MKD cam1" does not count a line "MKD cam1/alerts".
int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

class FtpClientTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start
    // shows as this one message and not as a string of connection errors.
    void SetUp() override { ASSERT_GT(server.Port(), 0) << "pyftpdlib did not start"; }
    std::string LocalFile(const std::string& name, std::size_t bytes)
    {
        const std::string path = local.File(name);
        // The unnamed stream is closed at the end of this statement, so the whole file is on disk
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'q');
        return path;
    }
    qvtest::FtpServer server;
    qvtest::TempDir local;
};

TEST_F(FtpClientTest, OneFileUploadCreatesItsFolderOverOneLogin)
{
    TFtpSettings s = Account(server);
    s.Folder = "cam1/alerts";
    std::string failure;
    ASSERT_TRUE(UploadFileByFtp(s, LocalFile("a_2024-01-02_10-20-30-400.jpg", 1000), failure)) << failure;
    EXPECT_EQ(server.Files("cam1/alerts"), std::vector<std::string>{"a_2024-01-02_10-20-30-400.jpg"});
    // A second USER line would mean that making the folder and sending the file logged in
    // separately.
    EXPECT_EQ(Count(server.Commands(), "USER user"), 1);
    // The path is made by one relative MKD a level, so "alerts" is only right once "cam1" has been
    // entered.
    EXPECT_EQ(Count(server.Commands(), "MKD cam1"), 1);
    EXPECT_EQ(Count(server.Commands(), "MKD alerts"), 1);
}

TEST_F(FtpClientTest, RefusalsCarryTheServersReply)
{
    TFtpClient client(Account(server, "nomkd"));
    ASSERT_TRUE(client.Connect(Wait)) << client.ErrorMessage();
    EXPECT_FALSE(client.Cwd("missing", Wait));
    EXPECT_TRUE(client.ErrorMessage().starts_with("550")) << client.ErrorMessage();
    EXPECT_FALSE(client.Mkd("missing", Wait));
    EXPECT_TRUE(client.ErrorMessage().starts_with("550")) << client.ErrorMessage();
    // A refused Cwd or Mkd must not be remembered as the folder the client is in.
    EXPECT_TRUE(client.Folder().empty());
}

TEST_F(FtpClientTest, EmptyFolderListsEmptyAndSizesCountPast4GB)
{
    TFtpClient client(Account(server));
    ASSERT_TRUE(client.Connect(Wait));
    // The leftover entry proves that List replaces what the vector held; appending to it would
    // leave "stale" behind.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(client.List(names, Wait)) << client.ErrorMessage();
    EXPECT_TRUE(names.empty());
    // A sparse file of 5 GB takes no disk.
    {
        std::ofstream big(server.Home() + "big_2024-01-02_10-20-30-400.zip");
    }
    // 5,000,000,000 is above 2^32 (4,294,967,296); a size cut to 32 bits would come back as
    // 705,032,704.
    std::filesystem::resize_file(server.Home() + "big_2024-01-02_10-20-30-400.zip", 5'000'000'000ull);
    std::int64_t size = 0;
    ASSERT_TRUE(client.Size("big_2024-01-02_10-20-30-400.zip", size, Wait)) << client.ErrorMessage();
    EXPECT_EQ(size, 5'000'000'000ll);
}

TEST_F(FtpClientTest, ListingsAskOnlyTheFactsTheyReadAndStillListWhenTheChoiceIsRefused)
{
    struct Case
    {
        const char* user;
        int chosen; // times the facts choice reached the server and was taken
        const char* why;
    };
    const Case cases[] = {
        {"user", 1, "the server takes the choice and formats two facts a line"},
        {"nofacts", 0, "the server refuses the choice and sends its usual facts"},
    };
    server.Put("a_2024-01-02_10-20-30-400.zip", 10);
    server.Put("b_2024-01-02_10-20-30-401.jpg", 2500);
    // Both passes use one server and one log. The log lines start with the user name, so the exact
    // counts below see only the pass they belong to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TFtpClient client(Account(server, c.user));
        ASSERT_TRUE(client.Connect(Wait));
        std::vector<std::string> names;
        ASSERT_TRUE(client.List(names, Wait)) << client.ErrorMessage();
        // The order in which the server lists its files is not part of the check.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a_2024-01-02_10-20-30-400.zip", "b_2024-01-02_10-20-30-401.jpg"}));
        const std::unordered_map<std::string, std::int64_t> sizes{{"a_2024-01-02_10-20-30-400.zip", 10},
                                                                  {"b_2024-01-02_10-20-30-401.jpg", 2500}};
        EXPECT_EQ(client.ListedSizes(), sizes);
        const std::string user = c.user;
        // After the user name, ">" marks a command received and "<" the reply. The choice is sent
        // once in both cases; only the reply differs.
        EXPECT_EQ(Count(server.Log(), user + "> OPTS MLST type;size;"), 1);
        EXPECT_EQ(Count(server.Log(), user + "< 200 MLST OPTS type;size;"), c.chosen);
    }
}

TEST_F(FtpClientTest, ListingsThatCannotBeTrustedAreRefused)
{
    struct Case
    {
        const char* user;
        const char* file;  // made in the home first, when set
        const char* why;
    };
    const Case cases[] = {
        {"cutter", nullptr, "the last name of the listing is cut off"},
        {"user", "evil\nb_2024-01-02_10-20-30-400.zip", "a name holds a line feed"},
        {"user", "evil\rb_2024-01-02_10-20-30-400.zip", "a name holds a carriage return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The server outlives the row, so its home is emptied. Otherwise the line feed name of the
        // second row would still be there to make the third row fail for the wrong reason.
        std::filesystem::remove_all(server.Home());
        std::filesystem::create_directories(server.Home());
        // A good name stands beside the bad one, so an empty result shows that the whole listing
        // is refused and not just the offending entry.
        server.Put("b_2024-01-02_10-20-30-400.zip", 10);
        if (c.file)
            server.Put(c.file, 10);
        TFtpClient client(Account(server, c.user));
        ASSERT_TRUE(client.Connect(Wait));
        std::vector<std::string> names;
        EXPECT_FALSE(client.List(names, Wait));
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(client.ErrorMessage().empty());
    }
}

TEST_F(FtpClientTest, NamesWithLineBreaksNeverReachTheServer)
{
    TFtpClient client(Account(server));
    ASSERT_TRUE(client.Connect(Wait));
    // Connecting has already logged commands; clearing them lets the empty log at the end speak
    // for the two calls below alone.
    server.ClearLog();
    // Sent as it stands, this name would reach the server as two commands, DELE x and DELE y.
    EXPECT_FALSE(client.Dele("x\r\nDELE y", Wait));
    EXPECT_FALSE(client.Cwd("a\nb", Wait));
    EXPECT_TRUE(server.Commands().empty());
}

TEST_F(FtpClientTest, ProxyTunnelCarriesTheJobWithPassiveData)
{
    qvtest::TinyProxy proxy;
    TFtpSettings s = Account(server);
    s.UseProxy = true;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = proxy.Port();
    s.Passive = false;  // overridden: only passive data passes the tunnel
    s.Folder = "viaproxy";
    std::string failure;
    ASSERT_TRUE(UploadFileByFtp(s, LocalFile("p_2024-01-02_10-20-30-400.zip", 5000), failure)) << failure;
    EXPECT_EQ(server.Files("viaproxy"), std::vector<std::string>{"p_2024-01-02_10-20-30-400.zip"});
    // The server is also reachable directly on loopback, so a successful upload alone would not
    // prove that the proxy was used.
    EXPECT_NE(proxy.Output().find("CONNECT"), std::string::npos) << proxy.Output();
}

TEST_F(FtpClientTest, PassiveOffOpensActiveDataConnections)
{
    TFtpSettings s = Account(server);
    s.Passive = false;
    std::string failure;
    ASSERT_TRUE(UploadFileByFtp(s, LocalFile("x_2024-01-02_10-20-30-400.zip", 100), failure)) << failure;
    const std::vector<std::string> commands = server.Commands();
    // Either active command will do, EPRT or the older PORT. The check after it rules out a
    // passive attempt made first and then abandoned.
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.starts_with("EPRT") || c.starts_with("PORT"); }));
    EXPECT_FALSE(std::any_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.starts_with("EPSV") || c.starts_with("PASV"); }));
}

} // namespace

// Submissions: the checks before a package is accepted, version numbers, the center copies and
// the disk reserve, against the real program.
#include "center_process.h"
#include "common/tablefilelist.h"
#include "dbf/dbf.h"
#include "zip/zipx.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <thread>

#include <openssl/evp.h>

using namespace centertest;

namespace {

// A unit package: the 49 table files under {xmbh}_{unit}_ and the document zip, each holding
// `tag` so that packages differ. `drop` leaves one table out; `stranger` adds an entry of
// another unit.
std::string unitPackage(const fs::path& work, const std::string& xmbh, const std::string& unit,
                        const std::string& tag, const std::string& drop = {},
                        const std::string& stranger = {}) {
    // Each package is built in its own pkg-tag folder, so the files of different packages never
    // overwrite each other.
    const fs::path dir = work / ("pkg-" + tag);
    fs::create_directories(dir);
    const std::string prefix = xmbh + "_" + unit + "_";
    std::vector<zipx::Source> sources;
    for (const char* table : tablefilelist::kTableFiles) {
        // drop is compared with each table name by content; an empty drop matches none.
        if (table == drop) continue;
        // Each table holds its own name and the tag, so packages with different tags differ in
        // every entry and in their SHA-256.
        writeFile(dir / table, std::string(table) + " of " + tag);
        sources.push_back({prefix + table, (dir / table).string()});
    }
    writeFile(dir / "doc.zip", "documents of " + tag);
    sources.push_back({prefix + "doc.zip", (dir / "doc.zip").string()});
    if (!stranger.empty()) {
        writeFile(dir / "stranger", "x");
        // The stranger entry keeps its own name, without the unit prefix.
        sources.push_back({stranger, (dir / "stranger").string()});
    }
    const fs::path zip = work / (tag + ".zip");
    zipx::write(zip.string(), sources);
    // Returns the zip's bytes, ready to post.
    return readFile(zip);
}

// A status of 0 and an empty line mean that no reply arrived.
struct Reply {
    int status = 0;
    std::string line; // the answer on the page's second line
};

class Submit : public ::testing::Test {
protected:
    // Can be called again after TearDown to restart the center with other settings.
    void start(const std::string& ini = "[center]\nversions=xk-1.0;\n") {
        root_ = makeTempDir();
        data_ = root_ / "data";
        writeFile(data_ / "center.ini", ini);
        center_ = std::make_unique<CenterProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--data", data_.string(),
                                     "--demo-account", "10001:pw"},
            root_ / "stderr.log");
    }
    void SetUp() override { start(); }
    // The center must exit with code 0, and its stderr log is shown if it does not; the process is
    // reset before the data tree is removed.
    void TearDown() override {
        if (center_) {
            EXPECT_EQ(center_->stop(), 0) << readFile(root_ / "stderr.log");
        }
        center_.reset();
        fs::remove_all(root_);
    }

    // A client logged in for uploads as `account`.
    std::unique_ptr<httplib::Client> loggedIn(const std::string& account = "10001SH",
                                              const std::string& password = "pw") {
        auto cli = std::make_unique<httplib::Client>("127.0.0.1", center_->port());
        // Uploads are checked before the reply is sent, so reads may wait up to 60 seconds.
        cli->set_read_timeout(60, 0);
        auto v = cli->Get("/quenly/getVersion.action");
        if (!v) return nullptr;
        // getVersion hands out the session cookie; only its name=value part is kept and sent with
        // every later request.
        std::string cookie = v->get_header_value("Set-Cookie");
        cookie = cookie.substr(0, cookie.find(';'));
        cli->set_default_headers({{"Cookie", cookie}});
        auto l = cli->Get("/quenly/login.action?id=" + account + "&mm=" + password +
                          "&fw=upload_xk");
        // A login page without the expected line yields nullptr, which the tests catch with
        // ASSERT_TRUE.
        if (!l || !hasLineWith(l->body, "提交")) return nullptr;
        return cli;
    }

    // Posts the package as the xkzip file part named SH2024_10001.zip and each extra field as a
    // plain part with no filename or type, then returns the status and the page's second line;
    // with no reply it returns status 0.
    static Reply post(httplib::Client& cli, const std::string& package,
                      const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        httplib::MultipartFormDataItems items = {
            {"xkzip", package, "SH2024_10001.zip", "application/zip"}};
        for (const auto& [k, v] : fields)
            items.push_back({k, v, "", ""});
        auto r = cli.Post("/quenly/xk/xkUploadCs.action", items);
        if (!r) return {};
        return {r->status, secondLineText(r->body)};
    }

    // Unlike post, this keeps the whole body in line, because callers search it with hasLineWith.
    Reply get(const std::string& target) {
        httplib::Client cli("127.0.0.1", center_->port());
        cli.set_read_timeout(60, 0);
        auto r = cli.Get(target);
        if (!r) return {};
        return {r->status, r->body};
    }

    fs::path unitDir() const { return data_ / "units" / "SH2024" / "10001"; }

    // The version table row of a stored copy: BBH and XLH.
    std::pair<std::string, std::string> versionRow(const fs::path& copy) {
        const fs::path out = root_ / "extracted";
        // Clearing the folder first keeps files from an earlier extraction from being read.
        fs::remove_all(out);
        fs::create_directories(out);
        zipx::ExtractOptions o;
        zipx::extract(copy.string(), out.string(), o);
        const auto t = dbf::Table::open((out / "SH2024_10001_xm_gg_bbh.dbf").string());
        EXPECT_EQ(t->recordCount(), 1u);
        std::string raw;
        t->readRecord(0, raw);
        // decode yields a variant, and std::get throws if a field does not decode to text.
        auto text = [&](const char* f) { return std::get<std::string>(t->decode(raw, t->fieldIndex(f))); };
        EXPECT_EQ(text("XMBH"), "SH2024");
        EXPECT_EQ(text("XXDM"), "10001");
        return {text("BBH"), text("XLH")};
    }

    fs::path root_, data_;
    std::unique_ptr<CenterProcess> center_;
};

TEST_F(Submit, PackagesAreCheckedBeforeTheyAreAccepted) {
    ASSERT_GT(center_->port(), 0) << center_->firstLine();
    const fs::path work = root_ / "work";
    const std::string good = unitPackage(work, "SH2024", "10001", "good");
    std::string damaged = good;
    damaged[damaged.size() / 3] ^= 0x55; // inside some entry's compressed bytes
    struct Case {
        const char* what;
        std::string package;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string expect; // the start of the answer
    };
    // Each refusal comes back with status 200 and is matched by prefix. A stale declared number
    // gets CONFLICT with the number the center expects next, here 1.
    const std::vector<Case> cases = {
        {"not a zip", "PK but nothing else", {}, "REFUSED[数据包不是可用的zip文件"},
        {"another unit's package", unitPackage(work, "SH2024", "10002", "other"), {},
         "REFUSED[数据包的文件不属于本单位（10001）"},
        {"an entry of another unit", unitPackage(work, "SH2024", "10001", "mixed", {}, "SH2024_10002_x.dbf"),
         {}, "REFUSED[数据包的文件不属于本单位（10001）：SH2024_10002_x.dbf"},
        {"a table missing", unitPackage(work, "SH2024", "10001", "short", "XM_SH_XKJJ.dbf"), {},
         "REFUSED[数据包缺少表文件：SH2024_10001_XM_SH_XKJJ.dbf"},
        {"damaged data", damaged, {}, "REFUSED[数据包"},
        {"declared size wrong", good, {{"size", "12"}}, "REFUSED[数据包大小不符"},
        {"declared hash wrong", good, {{"sha256", sha256Hex("other")}}, "REFUSED[数据包校验值不符"},
        {"declared number stale", good, {{"bbh", "7"}}, "CONFLICT[1]"},
        {"declared number no number", good, {{"bbh", "x1"}}, "REFUSED[申报的版本号无效"},
    };
    auto cli = loggedIn();
    ASSERT_TRUE(cli);
    for (const Case& c : cases) {
        const Reply r = post(*cli, c.package, c.fields);
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(r.line.rfind(c.expect, 0), 0u) << c.what << ": " << r.line;
    }
    // Nothing was stored: the first accepted package still gets number 1.
    EXPECT_FALSE(fs::exists(unitDir() / "copies"));
    // With size, hash and number all matching, the same package is taken as number 1, so none of
    // the refusals used up a number.
    EXPECT_EQ(post(*cli, good, {{"size", std::to_string(good.size())},
                                {"sha256", sha256Hex(good)}, {"bbh", "1"}})
                  .line,
              "SUCCESS[1]");
    // The accepted upload's temporary file is gone from incoming.
    EXPECT_TRUE(fs::is_empty(data_ / "incoming"));
}

TEST_F(Submit, NumbersCopiesAndRetries) {
    ASSERT_GT(center_->port(), 0) << center_->firstLine();
    const fs::path work = root_ / "work";
    const std::string first = unitPackage(work, "SH2024", "10001", "first");
    const std::string second = unitPackage(work, "SH2024", "10001", "second");
    const std::string ask = "/quenly/getVersionByXmbhXxdm.action?xmbh=SH2024&xxdm=10001";
    // Before any upload, the unit's next number is 1.
    EXPECT_TRUE(hasLineWith(get(ask).line, "BBH[1]"));

    auto cli = loggedIn();
    ASSERT_TRUE(cli);
    EXPECT_EQ(post(*cli, first, {{"bbh", "1"}}).line, "SUCCESS[1]");
    // Once copy 1 is stored, the center reports 2 as the next number.
    EXPECT_TRUE(hasLineWith(get(ask).line, "BBH[2]"));
    // The same package sent again with its number (its reply was lost) is answered alike and
    // stored once; another package with that number is told the current one.
    EXPECT_EQ(post(*cli, first, {{"bbh", "1"}}).line, "SUCCESS[1]");
    EXPECT_EQ(post(*cli, second, {{"bbh", "1"}}).line, "CONFLICT[2]");
    // The conflicting package stored nothing under number 2.
    EXPECT_FALSE(fs::exists(unitDir() / "copies" / "2.zip"));
    EXPECT_EQ(post(*cli, second, {{"bbh", "2"}}).line, "SUCCESS[2]");
    EXPECT_TRUE(hasLineWith(get(ask).line, "BBH[3]"));

    // Each copy holds the package's entries and its own version row; earlier copies stay.
    for (const auto& [n, package] : {std::pair{1, first}, std::pair{2, second}}) {
        const fs::path copy = unitDir() / "copies" / (std::to_string(n) + ".zip");
        ASSERT_TRUE(fs::exists(copy)) << n;
        const auto [bbh, xlh] = versionRow(copy);
        EXPECT_EQ(bbh, std::to_string(n));
        // XLH is the first 40 hex digits of the posted package's SHA-256.
        EXPECT_EQ(xlh, sha256Hex(package).substr(0, 40));
        std::set<std::string> names;
        for (const auto& e : zipx::list(copy.string()))
            names.insert(e.name);
        // Each copy holds the package's table files and doc.zip, plus the version table, which is
        // not one of kTableFiles.
        EXPECT_EQ(names.size(), std::size(tablefilelist::kTableFiles) + 2);
        EXPECT_TRUE(names.count("SH2024_10001_XM_SH_XKJJ.dbf"));
        EXPECT_TRUE(names.count("SH2024_10001_xm_gg_bbh.dbf"));
    }

    // generate_xk hands out the latest copy, with its validators.
    httplib::Client plain("127.0.0.1", center_->port());
    plain.set_read_timeout(60, 0);
    auto c = plain.Get("/quenly/login.action?id=10001SH&mm=pw&fw=generate_xk&xmbh=SH2024");
    ASSERT_TRUE(c);
    const std::string copy2 = readFile(unitDir() / "copies" / "2.zip");
    EXPECT_EQ(c->body, copy2);
    EXPECT_EQ(c->get_header_value("ETag"), "\"" + sha256Hex(copy2) + "\"");
    EXPECT_FALSE(c->get_header_value("Repr-Digest").empty());
    // The resumed request leaves out xmbh and, since If-Range matches, gets copy 2 from byte 10.
    auto part = plain.Get("/quenly/login.action?id=10001SH&mm=pw&fw=generate_xk",
                          {{"Range", "bytes=10-"}, {"If-Range", c->get_header_value("ETag")}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, copy2.substr(10));
}

TEST_F(Submit, ConcurrentUploadsOfOneUnitGetConsecutiveNumbersMatchingTheirCopies) {
    ASSERT_GT(center_->port(), 0) << center_->firstLine();
    constexpr int kUploads = 6;
    std::vector<std::string> packages;
    for (int i = 0; i < kUploads; ++i)
        packages.push_back(unitPackage(root_ / "work", "SH2024", "10001", "p" + std::to_string(i)));
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < kUploads; ++i) {
        // Each upload gets its own logged-in client and session.
        clients.push_back(loggedIn());
        ASSERT_TRUE(clients.back());
    }
    std::vector<std::string> answers(kUploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kUploads; ++i)
        threads.emplace_back([&, i] { answers[i] = post(*clients[i], packages[i]).line; });
    for (auto& t : threads)
        t.join();

    std::set<int> numbers;
    for (int i = 0; i < kUploads; ++i) {
        ASSERT_EQ(answers[i].rfind("SUCCESS[", 0), 0u) << answers[i];
        // substr(8) skips "SUCCESS[", and stoi stops at the closing bracket.
        const int n = std::stoi(answers[i].substr(8));
        numbers.insert(n);
        // The copy numbered n is the one of the package that was told n.
        const auto [bbh, xlh] = versionRow(unitDir() / "copies" / (std::to_string(n) + ".zip"));
        EXPECT_EQ(bbh, std::to_string(n));
        EXPECT_EQ(xlh, sha256Hex(packages[i]).substr(0, 40)) << "upload " << i;
    }
    // Six distinct numbers from 1 to 6 means no number was given twice or skipped.
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5, 6}));
    // The unit's bbh file starts with the last number given, 6.
    EXPECT_EQ(readFile(unitDir() / "bbh").substr(0, 2), "6\n");
}

TEST_F(Submit, BelowTheDiskReserveNothingIsStored) {
    // Stops the fixture's center and removes its tree so that start can run again; the fixture's
    // own TearDown still runs at the end.
    TearDown();
    // A reserve of 999999999 MB lies far above the free space of the disk, so the upload must be
    // refused.
    start("[center]\nversions=xk-1.0;\nmin_free_mb=999999999\n");
    ASSERT_GT(center_->port(), 0) << center_->firstLine();
    auto cli = loggedIn();
    ASSERT_TRUE(cli);
    const Reply r = post(*cli, unitPackage(root_ / "work", "SH2024", "10001", "any"));
    // 507 is HTTP's Insufficient Storage; neither a unit folder nor a temporary upload remains.
    EXPECT_EQ(r.status, 507);
    EXPECT_TRUE(fs::is_empty(data_ / "units"));
    EXPECT_TRUE(fs::is_empty(data_ / "incoming"));
}

} // namespace

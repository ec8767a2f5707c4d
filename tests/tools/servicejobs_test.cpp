// The headless index dump, package forge and design runs of the program, run as processes on packages
// the forge built.

#include "tests/app/processfixture.h"
#include "tests/tools/eqfilecheck.h"
#include "tests/tools/forgefixture.h"

#include "core/preset/outsidefile.h"
#include "tests/hostilefiles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class ServiceJobs : public OstTest::ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        for (const char *sub : {"lib", "balloons", "forge/wbx_forge", "packages"})
            root.mkpath(QString::fromLatin1(sub));
        env.insert(QStringLiteral("SPEAKERLIBDIR"), root.filePath(QStringLiteral("lib")));
        env.insert(QStringLiteral("BALLOONDIR"), root.filePath(QStringLiteral("balloons")));
    }

    Result runJob(const QStringList &arguments, const QString &workDir = {})
    {
        return run(QStringLiteral(OST_PROGRAM),
                   arguments + QStringList{QStringLiteral("--itf"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("--log"), QStringLiteral("console")},
                   workDir);
    }

    // For the tests that freeze the program to signal it: it starts with the default action of the
    // termination signals, whatever this test was started with (a shell's background job ignores SIGINT), and
    // without LeakSanitizer's check at its exit, whose ptrace stop of the threads a signal could meet.
    void signalledAsAUserWould()
    {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            savedActions.emplace_back(signalNumber, std::signal(signalNumber, SIG_DFL));
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    }
    void TearDown() override
    {
        for (const auto &saved : savedActions)
            std::signal(saved.first, saved.second);
        ProcessFixture::TearDown();
    }

    QString forgeFolder(const QString &name) const
    {
        return root.filePath(QStringLiteral("forge/wbx_forge/") + name);
    }

    // The source layout of one package: its definition and, with presets, its preset database.
    void writeSource(const QString &name, const QString &wbxId, const QVector<OstTest::XoverPreset> &presets)
    {
        const QDir lib(root.filePath(QStringLiteral("lib")));
        OstTest::writeFile(lib.filePath(name + QStringLiteral(".json")),
                           QJsonDocument(OstTest::forgeDefinition(wbxId)).toJson());
        ASSERT_TRUE(lib.mkpath(name));
        if (!presets.isEmpty()) {
            const QByteArray xdg = qgetenv("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
            OstTest::writePresetDb(lib.filePath(name + QStringLiteral("/presets.ddd")), presets);
            qputenv("XDG_DATA_HOME", xdg);
        }
    }

public:
    void forgePackage(const QString &name) { forge(name); }

protected:
    // The package forged as a process into the folder "packages".
    void forge(const QString &name)
    {
        const Result r = runJob({QStringLiteral("--wbxgen"), forgeFolder(name)},
                                root.filePath(QStringLiteral("packages")));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // The signature bytes of a database in Base64, by sqlite3 and the base64 tool.
    QString base64Signature(const QString &database)
    {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("f=$(mktemp) && sqlite3 \"$1\" \"SELECT writefile('$f', ddd_signature) "
                                "FROM project_settings;\" >/dev/null && base64 -w0 \"$f\"; rm -f \"$f\""),
                 QStringLiteral("sig"), database});
        EXPECT_TRUE(p.waitForFinished(OstTest::processWaitMs));
        return QString::fromLatin1(p.readAllStandardOutput());
    }

    static QByteArray indented(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Indented);
    }

    std::vector<std::pair<int, void (*)(int)>> savedActions;
};

const QJsonObject emptyIndex{{"manufacturers", QJsonArray()}, {"ddd_signatures", QJsonArray()}};

TEST_F(ServiceJobs, IndexOfTheCrossoverPresetsOfAFolderOfPackages)
{
    writeSource(QStringLiteral("speakerA"), QStringLiteral("acme.a"),
                {{"m.a.b", "c1", "p1"}, {"m.a.b", "c1", "p2"}, {"m", "c2", "p3"}});
    writeSource(QStringLiteral("speakerB"), QStringLiteral("acme.b"),
                {{"m.a.b", "c1", "p1"}, {"m.a.b", "c3", "p4"}, {"n.x", "c1", "p5"}});
    writeSource(QStringLiteral("speakerC"), QStringLiteral("acme.c"), {});
    // Named against the order of their ids: the index goes by id.
    for (const char *name : {"speakerC", "speakerB", "speakerA"})
        forge(QString::fromLatin1(name));

    const Result r = runJob({QStringLiteral("--xovIdx"), root.filePath(QStringLiteral("packages"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray m{
        QJsonObject{
            {"id", "m"},
            {"name", "m"},
            {"product_lines",
             QJsonArray{
                 QJsonObject{{"id", "a.b"},
                             {"components",
                              QJsonArray{QJsonObject{{"id", "c1"}, {"preset_ids", QJsonArray{"p1", "p2"}}},
                                         QJsonObject{{"id", "c3"}, {"preset_ids", QJsonArray{"p4"}}}}}},
                 QJsonObject{{"id", ""},
                             {"components",
                              QJsonArray{QJsonObject{{"id", "c2"}, {"preset_ids", QJsonArray{"p3"}}}}}}}}},
        QJsonObject{
            {"id", "n"},
            {"name", "n"},
            {"product_lines",
             QJsonArray{QJsonObject{
                 {"id", "x"},
                 {"components", QJsonArray{QJsonObject{{"id", "c1"}, {"preset_ids", QJsonArray{"p5"}}}}}}}}}};
    const QJsonArray signatures{base64Signature(root.filePath(QStringLiteral("lib/speakerA/presets.ddd"))),
                                base64Signature(root.filePath(QStringLiteral("lib/speakerB/presets.ddd")))};
    EXPECT_EQ(signatures.at(0).toString().size(), 40) << "28 signature bytes";
    EXPECT_EQ(r.out.toUtf8(), indented({{"manufacturers", m}, {"ddd_signatures", signatures}}))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("Parsed WBXs: (WbxId(\"acme.a\"), WbxId(\"acme.b\"), WbxId(\"acme.c\"))")))
        << r.err.toStdString();
}

TEST_F(ServiceJobs, IndexOfEmptyAndMissingFolders)
{
    const Result empty = runJob({QStringLiteral("--xovIdx"), root.filePath(QStringLiteral("packages"))});
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    EXPECT_EQ(empty.out.toUtf8(), indented(emptyIndex));

    const QString missing = root.filePath(QStringLiteral("nothing-here"));
    const Result r = runJob({QStringLiteral("--xovIdx"), missing});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toUtf8(), indented(emptyIndex));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Speaker library folder %1 does not exist").arg(missing)))
        << r.err.toStdString();
}

// The printout is the indented object and exactly one line end, nothing after it.
TEST_F(ServiceJobs, SuffixListingEndsWithOneLineEnd)
{
    const Result r = runJob({QStringLiteral("--suffixes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "{\n"
                                   "    \"cuscon-definition\": \"cuscon\",\n"
                                   "    \"device-definition\": \"ddd\",\n"
                                   "    \"speaker-definition\": \"wbx\",\n"
                                   "    \"user-preset\": \"rux\"\n"
                                   "}\n");
}

TEST_F(ServiceJobs, UnreadablePackageEndsTheIndexWithOneAndPrintsNothing)
{
    writeSource(QStringLiteral("speakerA"), QStringLiteral("acme.a"), {});
    forge(QStringLiteral("speakerA"));
    const QString stray = root.filePath(QStringLiteral("packages/readme.txt"));
    OstTest::writeFile(stray, "not a package");
    for (const QStringList &extra : {QStringList(), QStringList{QStringLiteral("--suffixes")}}) {
        const Result r = runJob(
            QStringList{QStringLiteral("--xovIdx"), root.filePath(QStringLiteral("packages"))} + extra);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("WBX %1 cannot be read: ").arg(stray)))
            << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("manufacturers")));
        EXPECT_EQ(r.out.contains(QStringLiteral("speaker-definition")), !extra.isEmpty());
    }
}

TEST_F(ServiceJobs, ForgeBuildsAndTheRunEndsWithTheFirstFailure)
{
    writeSource(QStringLiteral("speakerA"), QStringLiteral("acme.a"), {{"m.l", "c", "p"}});
    const QString work = root.filePath(QStringLiteral("work"));
    const Result built = runJob({QStringLiteral("--wbxgen"), forgeFolder(QStringLiteral("speakerA"))});
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    QStringList entries = OstTest::zipListing(QDir(work).filePath(QStringLiteral("speakerA.wbx")));
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"presets.ddd", "speaker_library"}));
    EXPECT_TRUE(built.err.contains(QStringLiteral("WBX Validation successful!")));
    // Outside the console log the run says in one line what it wrote; the log keeps it too.
    const QString package = QDir(work).filePath(QStringLiteral("speakerA.wbx"));
    const QString wrote = QStringLiteral("Wrote the speaker-definition package %1").arg(package);
    EXPECT_EQ(built.err.count(wrote), 1) << built.err.toStdString();
    const Result quiet =
        run(QStringLiteral(OST_PROGRAM),
            {QStringLiteral("--wbxgen"), forgeFolder(QStringLiteral("speakerA")), QStringLiteral("--itf"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--log"), QStringLiteral("session")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    // The first line of the error stream (a sanitizer may add its summary).
    EXPECT_TRUE(quiet.err.startsWith(wrote + QLatin1Char('\n'))) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err.count(QStringLiteral("Wrote ")), 1) << quiet.err.toStdString();

    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"--wbxgen", forgeFolder("missing"), "--suffixes"}, 2},
        {{"--xovIdx", root.filePath("nothing-here"), "--wbxgen", forgeFolder("missing")}, 2},
        {{"--xovIdx", root.filePath("nothing-here"), "--wbxgen", forgeFolder("speakerA")}, 0},
        {{"--wbxgen", root.filePath("lib")}, 2},
    };
    for (const auto &c : cases) {
        const Result r = runJob(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << "\n"
                                          << r.err.toStdString();
    }
    // The later successful builds keep the earlier packages.
    EXPECT_TRUE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("speakerA.wbx (old)"))));
    // A refused working folder keeps its files.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("lib/speakerA.json"))));
}

// A design run that fails ends with 1; its reason is in the session log of its fresh "out".
TEST_F(ServiceJobs, FailingDesignRunsEndWithOneAndLogWhy)
{
    const QDir work(root.filePath(QStringLiteral("work")));
    const QJsonObject set{{"name", "Hall A"},
                          {"speaker_hardware", QJsonObject{{"system_id", "acme.none"}, {"component_ids", QJsonArray()}}},
                          {"delta_zs", QJsonArray{1.0}},
                          {"auto_eq", QJsonObject{{"lf_limit", 60}, {"hf_limit", 18000}, {"lf_order", 2},
                                                  {"hf_order", 2}, {"n_biquads", 4}}},
                          {"prefilter_geom", false},
                          {"prefilter_octaves", false},
                          {"sound_area_spacing_dist", 0.5},
                          {"audiences", QJsonArray{QJsonArray{1.0, 20.0}, QJsonArray{2.0, 30.0}}}};
    OstTest::writeFile(work.filePath("type1.json"),
                       QJsonDocument(QJsonObject{{"scripttype", 1}, {"parameters", QJsonArray{set}}}).toJson());
    OstTest::writeFile(work.filePath("unknown.json"),
                       QJsonDocument(QJsonObject{{"scripttype", 0}, {"parameters", QJsonArray{set}}}).toJson());
    const struct
    {
        QStringList arguments;
        QString logged;
    } cases[] = {
        {{"--scriptQem", "type1.json"}, "Caught exception: Unsupported scripttype: 1"},
        {{"--scriptQem", "unknown.json"}, "Caught exception: Speaker system acme.none is not defined"},
        // The script is checked against the library before a recompute folder is read.
        {{"--scriptQem", "unknown.json", "--recompute", "nowhere"},
         "Speaker system acme.none is not defined"},
        {{"--scriptQem", "missing.json"}, "missing.json"},
        // Read whole, a FIFO would hang the run, a device fill the memory.
        {{"--scriptQem", "fifo.json"}, "Cannot read \"fifo.json\": is a FIFO, not a regular file"},
        {{"--scriptQem", "zero.json"}, "Cannot read \"zero.json\": is a device, not a regular file"},
        {{"--scriptQem", "over.json"}, "Cannot read \"over.json\": is larger than 4194304 bytes"},
        // A count that is not whole is no count.
        {{"--scriptQem", "half.json"},
         "half.json::$.parameters[0].auto_eq.n_biquads\": Expected a whole number"},
    };
    ASSERT_TRUE(OstTest::makeFifo(work.filePath("fifo.json")));
    ASSERT_TRUE(OstTest::makeLinkToDevZero(work.filePath("zero.json")));
    ASSERT_TRUE(OstTest::makeSparseFile(work.filePath("over.json"), Ost::maxJsonFileBytes + 1, "{"));
    QJsonObject half = set;
    QJsonObject halfEq = set.value("auto_eq").toObject();
    halfEq["n_biquads"] = 2.5;
    half["auto_eq"] = halfEq;
    OstTest::writeFile(
        work.filePath("half.json"),
        QJsonDocument(QJsonObject{{"scripttype", 0}, {"parameters", QJsonArray{half}}}).toJson());
    for (const auto &c : cases) {
        const Result r = run(QStringLiteral(OST_PROGRAM), c.arguments + QStringList{"--itf", "127.0.0.1"});
        EXPECT_EQ(r.exitCode, 1) << c.arguments.join(' ').toStdString() << "\n" << r.err.toStdString();
        const QString log = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        EXPECT_EQ(QDir(work.filePath("out")).entryList(QDir::Files), QStringList{"session.log"});
    }
}

// A settings file that is a FIFO or a device link, which Qt would read whole at the first QSettings, is set
// aside before it is read: the job runs to its end and says so.
TEST_F(ServiceJobs, ASettingsFileThatIsNoFileIsSetAsideBeforeItIsRead)
{
    const QDir work(root.filePath(QStringLiteral("work")));
    OstTest::writeFile(work.filePath("type1.json"), R"({"scripttype": 1, "parameters": []})");
    const QString settings = root.filePath(QStringLiteral("config/Morvane/System.ini"));
    ASSERT_TRUE(root.mkpath(QStringLiteral("config/Morvane")));
    for (const OstTest::HostileKind kind :
         {OstTest::HostileKind::Fifo, OstTest::HostileKind::LinkToDevZero}) {
        SCOPED_TRACE(OstTest::hostileKindName(kind));
        QFile::remove(settings);
        QFile::remove(settings + ".broken");
        ASSERT_TRUE(OstTest::makeHostile(kind, settings, 0));
        const Result r =
            run(QStringLiteral(OST_PROGRAM), {"--scriptQem", "type1.json", "--itf", "127.0.0.1"});
        const QString log = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
        EXPECT_EQ(r.exitCode, 1) << log.toStdString() << r.err.toStdString();
        EXPECT_TRUE(log.contains("Unsupported scripttype: 1")) << log.toStdString();
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("The settings file \"%1\" could not be read").arg(settings)))
            << r.err.toStdString();
        EXPECT_TRUE(QFileInfo(settings).isFile());
        EXPECT_TRUE(QFileInfo::exists(settings + ".broken") || QFileInfo(settings + ".broken").isSymLink());
    }
}

// The line-array package forged and installed where the program's own data folder keeps packages, and a
// script "qem.json" of one set over the given heights and one span in the working folder.
void installLineArrayAndScript(ServiceJobs &jobs, const QDir &root, const QString &heights)
{
    const QDir lib(root.filePath(QStringLiteral("lib")));
    OstTest::writeFile(lib.filePath("qem.json"), QJsonDocument(OstTest::lineArrayDefinition()).toJson());
    OstTest::writeFile(lib.filePath("qem/cab.json"), R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})");
    OstTest::writeFile(lib.filePath("qem/resp.spk"), OstTest::responseSpkBytes());
    jobs.forgePackage(QStringLiteral("qem"));
    const QString installed = root.filePath(QStringLiteral("data/Morvane/System/speaker_library/qem.wbx"));
    ASSERT_TRUE(root.mkpath(QFileInfo(installed).path()));
    ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("packages/qem.wbx")), installed));

    const QDir work(root.filePath(QStringLiteral("work")));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import json, sys\n"
                  "s = {'name': 'Hall A',\n"
                  "     'speaker_hardware': {'system_id': 'acme.line.arr',\n"
                  "                          'component_ids': ['acme.line.f'] + ['acme.line.a'] * 3},\n"
                  "     'delta_zs': json.loads(sys.argv[2]), 'theta_min': -4.0, 'theta_max': 2.0,\n"
                  "     'auto_eq': {'lf_limit': 60.0, 'hf_limit': 18000.0, 'lf_order': 2, 'hf_order': 3,\n"
                  "                 'n_biquads': 3},\n"
                  "     'prefilter_geom': False, 'prefilter_octaves': True, 'sound_area_spacing_dist': 0.5,\n"
                  "     'audiences': [[5.0, 30.0]]}\n"
                  "with open(sys.argv[1], 'w', encoding='utf-8') as f:\n"
                  "    json.dump({'scripttype': 0, 'parameters': [s]}, f)\n"),
              work.filePath(QStringLiteral("qem.json")), heights});
    ASSERT_TRUE(py.waitForFinished(OstTest::processWaitMs));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
}

// One set, one height, one span: the program searches the splay, fits the EQ and leaves its files in "out".
TEST_F(ServiceJobs, DesignRunOfAForgedPackageLeavesItsFiles)
{
    installLineArrayAndScript(*this, root, QStringLiteral("[6.0]"));
    const QDir work(root.filePath(QStringLiteral("work")));
    const Result r = run(QStringLiteral(OST_PROGRAM),
                         {QStringLiteral("--scriptQem"), QStringLiteral("qem.json"), QStringLiteral("--itf"),
                          QStringLiteral("127.0.0.1")});
    const QString log = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
    ASSERT_EQ(r.exitCode, 0) << log.toStdString() << r.err.toStdString();
    QStringList files = QDir(work.filePath("out")).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"eq-000-000.spk", "result-000-Hall A.json", "session.log"}));
    const QString wrote =
        QStringLiteral("Wrote 1 result file and 1 EQ file to %1\n").arg(work.filePath("out"));
    EXPECT_EQ(r.err.count(wrote), 1) << r.err.toStdString();
    EXPECT_TRUE(log.contains(wrote.trimmed()));

    // Python's json reads the result: one entry of four angles (part 0 named by its number) and three sections.
    const QString result = work.filePath("out/result-000-Hall A.json");
    QProcess summary;
    summary.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import json, sys\n"
                                  "with open(sys.argv[1], encoding='utf-8') as f: d = json.load(f)\n"
                                  "e = d['results'][0]\n"
                                  "print(len(d['results']), len(e['angles']), len(e['eqs']), e['delta_z'],\n"
                                  "      e['optim_options'] > 0, e['audience'],\n"
                                  "      e['nominal_angles'][0] == '%.2f\\u00b0' % e['angles'][0])\n"),
                   result});
    ASSERT_TRUE(summary.waitForFinished(OstTest::processWaitMs));
    EXPECT_EQ(summary.exitCode(), 0) << summary.readAllStandardError().constData();
    EXPECT_EQ(summary.readAllStandardOutput().trimmed().toStdString(), "1 4 3 6 True [5, 30] True")
        << OstTest::fileBytes(result).toStdString();
    EXPECT_LT(OstTest::eqFileDeviation(result, 0, work.filePath("out/eq-000-000.spk")), 1e-5);

    // The recompute of "out" reads that run, which the fresh "out" has moved to "out (1)", and takes its angles.
    const QByteArray firstBytes = OstTest::fileBytes(result);
    const QJsonObject first = QJsonDocument::fromJson(firstBytes).object();
    const Result again = run(QStringLiteral(OST_PROGRAM),
                             {QStringLiteral("--scriptQem"), QStringLiteral("qem.json"), QStringLiteral("--recompute"),
                              QStringLiteral("out"), QStringLiteral("--itf"), QStringLiteral("127.0.0.1")});
    const QString againLog = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
    ASSERT_EQ(again.exitCode, 0) << againLog.toStdString() << again.err.toStdString();
    EXPECT_TRUE(againLog.contains(QStringLiteral("Recompute EQs for #0: Hall A")));
    EXPECT_EQ(OstTest::fileBytes(work.filePath("out (1)/result-000-Hall A.json")), firstBytes);
    const QJsonObject second =
        QJsonDocument::fromJson(OstTest::fileBytes(work.filePath("out/result-000-Hall A.json"))).object();
    const QJsonObject firstEntry = first.value("results").toArray().at(0).toObject();
    const QJsonObject secondEntry = second.value("results").toArray().at(0).toObject();
    EXPECT_EQ(secondEntry.value("angles"), firstEntry.value("angles"));
    EXPECT_EQ(secondEntry.value("optim_options"), firstEntry.value("optim_options"));

    // An earlier result that is a FIFO or a device is refused unread, naming it.
    for (const OstTest::HostileKind kind :
         {OstTest::HostileKind::Fifo, OstTest::HostileKind::LinkToDevZero}) {
        SCOPED_TRACE(OstTest::hostileKindName(kind));
        ASSERT_TRUE(work.mkpath("held"));
        const QString held = work.filePath("held/result-000-Hall A.json");
        QFile::remove(held);
        ASSERT_TRUE(OstTest::makeHostile(kind, held, 0));
        const Result refused =
            run(QStringLiteral(OST_PROGRAM),
                {QStringLiteral("--scriptQem"), QStringLiteral("qem.json"), QStringLiteral("--recompute"),
                 QStringLiteral("held"), QStringLiteral("--itf"), QStringLiteral("127.0.0.1")});
        const QString refusedLog = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
        EXPECT_EQ(refused.exitCode, 1) << refusedLog.toStdString();
        EXPECT_TRUE(refusedLog.contains(QStringLiteral("Cannot read \"held/result-000-Hall A.json\": is a ")))
            << refusedLog.toStdString();
    }
}

// A signal meets a process frozen (SIGSTOP, every thread stopped): what its status says of the signal's
// handler then still holds when the signal is delivered, on the one SIGCONT, so that what the process must do
// is known exactly. A later SIGCONT could cancel the stop a tracer's attach asks for (LeakSanitizer's, at the
// exit): the process is resumed once.
class FrozenProcess
{
public:
    explicit FrozenProcess(qint64 pid) : m_pid(pid)
    {
        m_ended = ::kill(pid_t(pid), SIGSTOP) != 0;
        for (QDeadlineTimer guard(OstTest::processWaitMs); !m_ended && !allStopped() && !guard.hasExpired();)
            QThread::usleep(200);
    }
    ~FrozenProcess()
    {
        if (!m_resumed)
            ::kill(pid_t(m_pid), SIGCONT);
    }

    // It had ended (a zombie) or was gone: a signal now comes after its end.
    bool ended() const { return m_ended; }
    bool handles(int signalNumber) const { return !m_ended && (mask("SigCgt:") >> (signalNumber - 1)) & 1; }
    // Sends the signal and lets the process go on; returns once the signal has been taken.
    void deliver(int signalNumber)
    {
        ::kill(pid_t(m_pid), signalNumber);
        ::kill(pid_t(m_pid), SIGCONT);
        m_resumed = true;
        for (QDeadlineTimer guard(OstTest::processWaitMs);
             ((mask("ShdPnd:") | mask("SigPnd:")) >> (signalNumber - 1)) & 1 && !guard.hasExpired();)
            QThread::usleep(200);
    }

private:
    static QString text(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString status() const { return text(QStringLiteral("/proc/%1/status").arg(m_pid)); }
    quint64 mask(const char *field) const
    {
        for (const QString &line : status().split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String(field)))
                return line.mid(int(std::strlen(field))).trimmed().toULongLong(nullptr, 16);
        }
        return 0;
    }
    // Every thread stopped; false while one runs.
    bool allStopped()
    {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
        const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QString state = status().section(QStringLiteral("State:"), 1).trimmed().left(1);
        if (ids.isEmpty() || state.isEmpty() || state == QLatin1String("Z") || state == QLatin1String("X")) {
            m_ended = true;
            return true;
        }
        for (const QString &id : ids) {
            const QString stat = text(tasks.filePath(id + QStringLiteral("/stat")));
            const QString after = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 1).trimmed();
            if (!after.startsWith(QLatin1Char('T')))
                return false;
        }
        return true;
    }

    qint64 m_pid;
    bool m_ended = false;
    bool m_resumed = false;
};

// The result entries a design run's "Stopped" line says are on disk, -1 when the line names no step.
int entriesStoppedAt(const QString &log, int steps)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Stopped (during [^\\n]* in|after) step (\\d+) of set #0"))
            .match(log);
    if (m.hasMatch())
        return m.captured(2).toInt() + (m.captured(1) == QLatin1String("after") ? 1 : 0);
    if (log.contains(QStringLiteral("Stopped after the design run")) ||
        log.contains(QStringLiteral("Stopped after the jobs had ended")))
        return steps;
    return -1;
}

// A termination signal in any step of a design run, the last one too, ends the run once the work in flight
// has reached its next check: with 128 + N and a line that says where, also on a terminal whose log goes to
// "out"; the steps done stay on disk and the run's temporary project folder goes.
TEST_F(ServiceJobs, ASignalInAnyStepOfADesignRunEndsItWithItsLine)
{
    signalledAsAUserWould();
    installLineArrayAndScript(*this, root, QStringLiteral("[6.0, 6.5]"));
    const QDir work(root.filePath(QStringLiteral("work")));
    const QDir tmpDir(root.filePath(QStringLiteral("tmp")));
    const struct
    {
        const char *moment; // a log line of the step
        int occurrence;
        int signalNumber;
        bool consoleLog;
    } cases[] = {
        {"dz = 6 , aud =", 1, SIGTERM, true},           // the splay search of step 0
        {"Shortening listener area", 1, SIGINT, true},  // its auto-EQ
        {"dz = 6.5 , aud =", 1, SIGINT, true},          // the splay search of the last step
        {"Shortening listener area", 2, SIGTERM, true}, // the auto-EQ of the last step
        {"Shortening listener area", 2, SIGINT, false}, // the same with the log in "out"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.moment) + " #" + std::to_string(c.occurrence) + " signal " +
                     std::to_string(c.signalNumber));
        for (const QString &out : work.entryList({QStringLiteral("out*")}, QDir::Dirs))
            ASSERT_TRUE(QDir(work.filePath(out)).removeRecursively());
        QStringList arguments{QStringLiteral("--scriptQem"), QStringLiteral("qem.json"),
                              QStringLiteral("--itf"), QStringLiteral("127.0.0.1")};
        if (c.consoleLog)
            arguments << QStringLiteral("--log") << QStringLiteral("console");
        auto p = start(QStringLiteral(OST_PROGRAM), arguments);
        const QString logFile = work.filePath(QStringLiteral("out/session.log"));
        const auto reached = [&] {
            const QString log = c.consoleLog ? errorsOf(*p) : QString::fromUtf8(OstTest::fileBytes(logFile));
            return log.count(QLatin1String(c.moment)) >= c.occurrence;
        };
        for (QDeadlineTimer guard(OstTest::designRunWaitMs);
             !reached() && p->state() != QProcess::NotRunning && !guard.hasExpired();)
            p->waitForReadyRead(20);
        ASSERT_TRUE(reached()) << errorsOf(*p).toStdString();
        bool handled = false;
        bool ended = false;
        {
            FrozenProcess frozen(p->processId());
            ended = frozen.ended();
            handled = frozen.handles(c.signalNumber);
            frozen.deliver(c.signalNumber);
        }
        ASSERT_TRUE(p->waitForFinished(OstTest::designRunWaitMs));
        const QString err = errorsOf(*p);
        const QString log = c.consoleLog ? err : QString::fromUtf8(OstTest::fileBytes(logFile));
        const int entries =
            QJsonDocument::fromJson(OstTest::fileBytes(work.filePath("out/result-000-Hall A.json")))
                .object()
                .value("results")
                .toArray()
                .size();
        if (ended) {
            EXPECT_EQ(p->exitCode(), 0) << log.toStdString();
            continue;
        }
        if (!handled) {
            // Only the last of the exit goes without the handler: the signal ends the program as any other.
            EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << log.toStdString();
            EXPECT_EQ(p->exitCode(), c.signalNumber) << log.toStdString();
            continue;
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(p->exitCode(), 128 + c.signalNumber) << log.toStdString();
        // The line reaches the terminal whatever the log is.
        EXPECT_EQ(entriesStoppedAt(err, 2), entries) << err.toStdString();
        EXPECT_EQ(tmpDir.entryList({QStringLiteral("System-*")}, QDir::Dirs), QStringList());
    }

    // A second signal, once the first was taken, ends the run at once, in the middle of its step.
    auto again = start(QStringLiteral(OST_PROGRAM),
                       {QStringLiteral("--scriptQem"), QStringLiteral("qem.json"), QStringLiteral("--itf"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--log"), QStringLiteral("console")});
    ASSERT_TRUE(waitForError(*again, QStringLiteral("dz = 6 , aud ="))) << errorsOf(*again).toStdString();
    {
        FrozenProcess frozen(again->processId());
        ASSERT_TRUE(frozen.handles(SIGINT));
        frozen.deliver(SIGINT);
    }
    ASSERT_EQ(::kill(pid_t(again->processId()), SIGINT), 0);
    ASSERT_TRUE(again->waitForFinished(OstTest::processWaitMs));
    EXPECT_EQ(again->exitStatus(), QProcess::CrashExit) << errorsOf(*again).toStdString();
    EXPECT_EQ(again->exitCode(), SIGINT) << errorsOf(*again).toStdString();
}

// A signal that was ignored when the run started (nohup; a shell's background job ignores SIGINT) stays
// ignored: the run goes through all its steps and ends with 0.
TEST_F(ServiceJobs, SignalIgnoredAtStartDoesNotStopADesignRun)
{
    installLineArrayAndScript(*this, root, QStringLiteral("[6.0, 6.5]"));
    const QDir work(root.filePath(QStringLiteral("work")));
    const QStringList job{QStringLiteral(OST_PROGRAM), QStringLiteral("--scriptQem"),
                          QStringLiteral("qem.json"),  QStringLiteral("--itf"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--log"),
                          QStringLiteral("console")};
    const struct
    {
        QString program;
        QStringList shield;
        int signalNumber;
    } cases[] = {
        {QStringLiteral("nohup"), {}, SIGHUP},
        {QStringLiteral("bash"),
         {QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$@\""), QStringLiteral("bash")},
         SIGINT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        auto p = start(c.program, c.shield + job);
        ASSERT_TRUE(waitForError(*p, QStringLiteral("dz = 6 , aud ="))) << errorsOf(*p).toStdString();
        // nohup and bash have handed over to the program by now.
        ASSERT_EQ(::kill(pid_t(p->processId()), c.signalNumber), 0);
        ASSERT_TRUE(p->waitForFinished(OstTest::processWaitMs));
        const QString log = errorsOf(*p);
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(p->exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("received, closing"))) << log.toStdString();
        const QJsonObject result =
            QJsonDocument::fromJson(OstTest::fileBytes(work.filePath("out/result-000-Hall A.json"))).object();
        EXPECT_EQ(result.value("results").toArray().size(), 2) << log.toStdString();
    }
}

// Resident memory of a running process in kB, 0 when it cannot be read.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A Ctrl+C at any moment of a forge of the example package ends it in bounded memory. Once the handlers are
// set, the forge ends with 130 and its "Stopped" line and leaves no unfinished package; the package is there
// only when the line says the forge had got to its end. Before the handlers (and after them, in the last of
// the exit) the signal ends the program as any other; after its end there is nothing to stop. The moments
// spread over the length of an undisturbed forge.
TEST_F(ServiceJobs, SignalAtAnyMomentEndsAForge)
{
    signalledAsAUserWould();
    env.insert(QStringLiteral("SPEAKERLIBDIR"), QStringLiteral(OST_SOURCE_DIR "/examples/line-array/lib"));
    env.remove(QStringLiteral("BALLOONDIR"));
    QDir packages(root.filePath(QStringLiteral("packages")));
    const QStringList arguments{QStringLiteral("--wbxgen"), forgeFolder(QStringLiteral("line_array")),
                                QStringLiteral("--itf"),    QStringLiteral("127.0.0.1"),
                                QStringLiteral("--log"),    QStringLiteral("console")};
    const auto packageFiles = [&packages] {
        return packages.entryList({QStringLiteral("line_array*")}, QDir::Files);
    };
    QElapsedTimer clock;
    clock.start();
    const Result undisturbed = run(QStringLiteral(OST_PROGRAM), arguments, packages.path());
    const qint64 lengthMs = clock.elapsed();
    ASSERT_EQ(undisturbed.exitCode, 0) << undisturbed.err.toStdString();
    // A runaway wait grows by hundreds of MB a second; a forge of the example needs a small part of this.
    constexpr qint64 boundKb = 1024 * 1024;
    constexpr int moments = 16;
    int handled = 0;
    for (int k = 0; k <= moments; ++k) {
        SCOPED_TRACE(k);
        for (const QString &file : packageFiles())
            ASSERT_TRUE(packages.remove(file));
        auto p = start(QStringLiteral(OST_PROGRAM), arguments, packages.path());
        QThread::msleep(static_cast<unsigned long>(lengthMs * k / moments));
        bool ended = false;
        bool handles = false;
        {
            FrozenProcess frozen(p->processId());
            ended = frozen.ended();
            handles = frozen.handles(SIGINT);
            frozen.deliver(SIGINT);
        }
        qint64 peakKb = 0;
        for (QDeadlineTimer guard(OstTest::processWaitMs); !p->waitForFinished(20) && !guard.hasExpired();) {
            peakKb = std::max(peakKb, residentKb(p->processId()));
            if (peakKb > boundKb)
                break;
        }
        EXPECT_LE(peakKb, boundKb);
        if (p->state() != QProcess::NotRunning) {
            ADD_FAILURE() << "still running: " << p->readAllStandardError().toStdString();
            p->kill();
            p->waitForFinished(OstTest::processWaitMs);
            continue;
        }
        const QString log = QString::fromUtf8(p->readAllStandardError());
        if (ended) {
            EXPECT_EQ(p->exitCode(), 0) << log.toStdString();
            EXPECT_EQ(packageFiles(), QStringList{QStringLiteral("line_array.wbx")}) << log.toStdString();
            continue;
        }
        if (!handles) {
            EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << log.toStdString();
            EXPECT_EQ(p->exitCode(), SIGINT) << log.toStdString();
            continue;
        }
        ++handled;
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(p->exitCode(), 128 + SIGINT) << log.toStdString();
        const bool complete = log.contains(QStringLiteral("Stopped after the package forge")) ||
                              log.contains(QStringLiteral("Stopped after the jobs had ended"));
        EXPECT_TRUE(complete || log.contains(QStringLiteral("Stopped "))) << log.toStdString();
        EXPECT_EQ(packageFiles(), complete ? QStringList{QStringLiteral("line_array.wbx")} : QStringList())
            << log.toStdString();
    }
    // Moments spread over the run: some fall where the forge listens.
    EXPECT_GE(handled, 1);
}

// Every file of a design run reaches the disk before its name does: strace sees the complete sibling flushed,
// renamed over the file, and then the folder flushed.
TEST_F(ServiceJobs, DesignRunFilesAreFlushedBeforeTheyTakeTheirNames)
{
    installLineArrayAndScript(*this, root, QStringLiteral("[6.0]"));
    const QDir work(root.filePath(QStringLiteral("work")));
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    // LeakSanitizer cannot run under ptrace.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    const Result r = run(QStringLiteral("strace"),
                         {QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("--seccomp-bpf"),
                          QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2"),
                          QStringLiteral("-o"), trace, QStringLiteral(OST_PROGRAM), QStringLiteral("--scriptQem"),
                          QStringLiteral("qem.json"), QStringLiteral("--itf"), QStringLiteral("127.0.0.1")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList calls = QString::fromUtf8(OstTest::fileBytes(trace)).split(QLatin1Char('\n'));
    const QString out = QFileInfo(work.filePath(QStringLiteral("out"))).canonicalFilePath();
    for (const QString &name : {QStringLiteral("result-000-Hall A.json"), QStringLiteral("eq-000-000.spk")}) {
        const QString file = out + QLatin1Char('/') + name;
        // Calls of other threads may split a line in two; the order of the calls' starts is what counts.
        const auto lineOf = [&calls](const QString &text, int from) {
            for (int i = qMax(from, 0); i < calls.size(); ++i) {
                if (calls[i].contains(text))
                    return i;
            }
            return -1;
        };
        // Only flushes and renames are traced: a line naming the sibling's descriptor is its flush.
        const int flushed = lineOf(QLatin1Char('<') + file + QStringLiteral("~new>"), 0);
        const int renamed = lineOf(name + QStringLiteral("~new\", "), flushed + 1);
        const int folder = lineOf(QLatin1Char('<') + out + QLatin1Char('>'), renamed + 1);
        EXPECT_GE(flushed, 0) << name.toStdString();
        EXPECT_GT(renamed, flushed) << name.toStdString();
        EXPECT_GT(folder, renamed) << name.toStdString();
    }
}

// The example of the repository as the headless start runs it: forged, installed and designed in a private
// folder, with a line per result.
TEST_F(ServiceJobs, TheExampleDesignRunPrintsItsResults)
{
    const QString folder = root.filePath(QStringLiteral("example"));
    const Result r = run(QStringLiteral("bash"),
                         {QStringLiteral(OST_SOURCE_DIR "/scripts/design-example.sh"), QStringLiteral(OST_PROGRAM), folder},
                         {}, OstTest::designRunWaitMs);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QString out = QDir(folder).filePath(QStringLiteral("run/out"));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Results in %1:").arg(out))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("result files: result-000-Hall.json\n")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("EQ files:     eq-000-000.spk, eq-000-001.spk\n")))
        << r.out.toStdString();
    // One line per step: the frame's and five cabinets' angles, three sections.
    const QStringList lines = r.out.split(QLatin1Char('\n')).filter(QStringLiteral("Hall, step "));
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    for (const QString &line : lines) {
        const QString splay = line.section(QStringLiteral("; splay "), 1).section(QLatin1Char(';'), 0, 0);
        EXPECT_EQ(splay.split(QLatin1Char(' ')).size(), 6) << line.toStdString();
        EXPECT_EQ(line.section(QStringLiteral("; EQ "), 1).split(QStringLiteral("; ")).size(), 3)
            << line.toStdString();
    }
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("Hall, step 0: 6.0 m above the audience from 5 to 35 m;")));
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("result-000-Hall.json"))));
    // The user's folders of this test stay as they were.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("data/Morvane"))));
}

} // namespace

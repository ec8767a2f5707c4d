// The headless index dump and package forge of the program, run as processes on packages the forge built.

#include "tests/app/processfixture.h"
#include "tests/tools/forgefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
        return QJsonDocument(object).toJson(QJsonDocument::Indented) + '\n';
    }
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
    // The second successful build keeps the first package.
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
        {{"--scriptQem", "unknown.json", "--recompute", "nowhere"}, "result-000-Hall A.json"},
        {{"--scriptQem", "missing.json"}, "missing.json"},
    };
    for (const auto &c : cases) {
        const Result r = run(QStringLiteral(OST_PROGRAM), c.arguments + QStringList{"--itf", "127.0.0.1"});
        EXPECT_EQ(r.exitCode, 1) << c.arguments.join(' ').toStdString() << "\n" << r.err.toStdString();
        const QString log = QString::fromUtf8(OstTest::fileBytes(work.filePath("out/session.log")));
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        EXPECT_EQ(QDir(work.filePath("out")).entryList(QDir::Files), QStringList{"session.log"});
    }
}

} // namespace

/*
 * Runs the firmware repository against small files in a temporary folder and compares its answers
 * with tables of expected values. The static functions for names, keys and bootloader types are
 * called directly. For the index, a test first lays out files with touch(), then calls make() and
 * queries the result, because the answers depend on what the two folders hold at that time.
 * Bootloader reading is checked against cipher text from the openssl command line tool, so the
 * expected result does not come from the code under test.
 */
#include "logic/persistence/firmwarerepositoryuniversal.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using OstTest::LogCapture;
using Tav::FirmwareRepositoryUniversal;
using Version = Ost::FirmwareVersionNumber;

namespace {

// Builds device data from one zeroed entry with only the fields that matter here. The type id is
// stored low byte first: 273 is 0x0111, so byte 0 becomes 0x11 and byte 1 becomes 0x01. The
// variant is the raw device byte, which firmwareKeyOf() turns into the variant number used in file
// names.
Ost::DeviceData device(int deviceTypeId, int vendorId, int variant)
{
    QByteArray entry(Ost::DeviceData::EntrySize, '\0');
    entry[0] = char(deviceTypeId & 0xff);
    entry[1] = char(deviceTypeId >> 8);
    entry[28] = char(variant);
    entry[65] = char(vendorId);
    return Ost::DeviceData::fromEntries({entry});
}

// The parent folder must exist already, which SetUp() sees to for fw and lib. A failed ASSERT
// leaves only this helper, so the calling test goes on and fails later at its own checks.
void touch(const QString &path, const QByteArray &content = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The payload enciphered by the openssl tool with the built-in key and the pattern's first half as IV;
// without -S and a password there is no salt header, so the output is the cipher text alone.
QByteArray opensslEncrypt(const QByteArray &payload)
{
    // The tool wants key and IV in hex, so the base64 key is decoded first and then written as
    // hex. The IV is 16 bytes, one AES block.
    QProcess p;
    p.start(
        "openssl",
        {"enc", "-aes-256-cbc", "-K",
         QString::fromLatin1(QByteArray::fromBase64(FirmwareRepositoryUniversal::builtInKeyBase64()).toHex()),
         "-iv", QString::fromLatin1(FirmwareRepositoryUniversal::headerPattern().left(16).toHex())});
    p.write(payload);
    // Closing the channel tells openssl that the input has ended; without it the tool would wait
    // for more and waitForFinished() would run into its timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Lays out the 48 bytes in front of the cipher text: an 8 byte tag, 8 zero flag bytes and the 32
// byte pattern. The tests below rely on these offsets when they change byte 8 or byte 47.
QByteArray header(const QByteArray &tag = "ABCD)FWE")
{
    return tag + QByteArray(8, '\0') + FirmwareRepositoryUniversal::headerPattern();
}

class FirmwareRepositoryTest : public ::testing::Test
{
protected:
    QString fw(const QString &name) { return m_dir.filePath("fw/" + name); }
    QString lib(const QString &name) { return m_dir.filePath("lib/" + name); }
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("fw"));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("lib"));
    }
    // Each call builds a new repository, so files added after an earlier call are seen by the next
    // one.
    std::unique_ptr<FirmwareRepositoryUniversal> make()
    {
        return std::make_unique<FirmwareRepositoryUniversal>(m_dir.filePath("fw"), m_dir.filePath("lib"));
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FirmwareRepositoryTest, FileNamesFollowTheSchemes)
{
    struct Case
    {
        const char *name;
        FirmwareRepositoryUniversal::FirmwareFileName::Kind kind;
        int vendor;
        int variant;
        const char *version;
    };
    using K = FirmwareRepositoryUniversal::FirmwareFileName;
    // Only the last three dash-separated parts and the first one's presence matter, so "x-y-" is
    // as good as "fw-". The vendor is hexadecimal with or without 0x ("fe" gives 254), and 0 and
    // ff are refused. The "v" and the suffix may be in either case, but "bl" must be lower case. A
    // name with too few parts or another suffix is MissingParts, while one with the right shape
    // and bad values is Unfit.
    const Case cases[] = {
        {"x-y-0x29-6-v1.0.6.10.sfwu", K::Firmware, 0x29, 6, "1.0.6.10"},
        {"fw-0x29-6-V1.0.6.10.SFWU", K::Firmware, 0x29, 6, "1.0.6.10"},
        {"fw-1-2-v0.0.0.0.sfwu", K::Firmware, 1, 2, "0.0.0.0"},
        {"fw-fe-2-v0.0.0.0.sfwu", K::Firmware, 0xfe, 2, "0.0.0.0"},
        {"fw-bl-135-v0.1.0.0.sfwu", K::Bootloader, 0, 135, "0.1.0.0"},
        {"fw-BL-135-v0.1.0.0.sfwu", K::Unfit, 0, 0, ""},
        {"fw-0-6-v1.0.6.10.sfwu", K::Unfit, 0, 0, ""},
        {"fw-ff-6-v1.0.6.10.sfwu", K::Unfit, 0, 0, ""},
        {"fw-29-6-v1.0.6.sfwu", K::Unfit, 0, 0, ""},
        {"fw-29-6-v1.0.6.10.1.sfwu", K::Unfit, 0, 0, ""},
        {"fw-29-6-v1.0.-6.10.sfwu", K::Unfit, 0, 0, ""},
        {"fw-29-six-v1.0.6.10.sfwu", K::Unfit, 0, 0, ""},
        {"fw-29-6-1.0.6.10.sfwu", K::Unfit, 0, 0, ""},
        {"29-6-v1.0.6.10.sfwu", K::MissingParts, 0, 0, ""},
        {"fw-29-6-v1.0.6.10.bin", K::MissingParts, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const K name = FirmwareRepositoryUniversal::parseFirmwareFileName(c.name);
        EXPECT_EQ(name.kind, c.kind);
        // For the other kinds the zeros and the empty version in the table are only fillers, so
        // they are not compared.
        if (c.kind == K::Firmware || c.kind == K::Bootloader) {
            EXPECT_EQ(name.vendorId, c.vendor);
            EXPECT_EQ(name.variantId, c.variant);
            EXPECT_EQ(name.version.toString(), c.version);
        }
    }
    // Letter case is ignored and text after the suffix is tolerated; the pair is device type 5,
    // then library version 3.
    EXPECT_EQ(FirmwareRepositoryUniversal::parsePresetLibraryName("my-T5-V3.PLIB.old"), std::make_pair(5, 3));
    EXPECT_EQ(FirmwareRepositoryUniversal::parsePresetLibraryName("a-t5-v3.plb"), std::nullopt);
}

TEST_F(FirmwareRepositoryTest, IndexKeepsNewestFirmwareAndLastLibrary)
{
    for (const char *name : {"a-0x29-6-v1.0.7.0.sfwu", "b-0x29-6-v1.0.6.10.sfwu", "c-0x29-10-v1.0.6.10.sfwu",
                             "d-0x29-10-v1.0.6.10.sfwu", "e-1-6-v2.0.0.0.sfwu", "fw-BL-135-v0.1.0.0.sfwu",
                             "fw-ff-6-v1.0.6.10.sfwu", "short-6-v1.0.0.0.sfwu", ".hidden-1-1-v1.0.0.0.sfwu"})
        touch(fw(name));
    for (const char *name : {"a-t5-v3.plib", "a-t5-v2.plib", "b-t7-v1.plib", "nolib.plib"})
        touch(lib(name));
    // A folder whose name fits the scheme must not be taken for a firmware file. If it and the
    // hidden file above were both indexed, they would share vendor 1 and variant 1 and raise the
    // surplus count to 3.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("fw/sub-1-1-v1.0.0.0.sfwu"));
    LogCapture log;
    const auto repo = make();
    EXPECT_FALSE(repo->isEmpty());
    // The two surplus files come from a with b (variant 6) and c with d (variant 10). The two that
    // break the scheme are the upper-case BL and the vendor ff, the one with missing parts is
    // "short-6", and the library that fits no pattern is "nolib".
    EXPECT_EQ(log.count(QtWarningMsg, "Found surplus firmware file for vendorId="), 2);
    EXPECT_EQ(log.count(QtWarningMsg, "doesn't obey naming scheme"), 2);
    EXPECT_EQ(log.count(QtWarningMsg, "misses at least one part of naming scheme"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "does not match pattern"), 1);

    EXPECT_EQ(repo->latestFirmwareVersion(device(130, 0x29, 5)).toString(), "1.0.7.0");
    EXPECT_EQ(repo->firmwareFilePath(device(130, 0x29, 5)), fw("a-0x29-6-v1.0.7.0.sfwu"));
    // Equal versions: the file listed later wins; both are one of c and d.
    EXPECT_TRUE(repo->firmwareFilePath(device(130, 0x29, 9)).startsWith(m_dir.filePath("fw/")));
    // Shared vendors are looked up under the maker's own id.
    EXPECT_EQ(repo->firmwareFilePath(device(130, 0x0A, 5)), fw("e-1-6-v2.0.0.0.sfwu"));
    // Without a matching file the version has -1 in all four places and the path is empty.
    EXPECT_EQ(repo->latestFirmwareVersion(device(130, 0x0B, 7)).toString(), "-1.-1.-1.-1");
    EXPECT_EQ(repo->firmwareFilePath(device(130, 0x0B, 7)), QString());

    // For libraries the file listed last wins, not the highest version. The unsorted order depends
    // on the file system, so the test asks QDir for it instead of assuming v3 or v2.
    const int listedLast =
        QDir(m_dir.filePath("lib")).entryList({"a-t5-*"}, QDir::Files, QDir::Unsorted).last().contains("v3")
            ? 3
            : 2;
    EXPECT_EQ(repo->presetLibrary(5), listedLast);
    EXPECT_EQ(repo->presetLibrary(7), 1);
    EXPECT_EQ(repo->presetLibrary(8), std::nullopt);

    // Folders that do not exist give an empty repository rather than a failure.
    EXPECT_TRUE(FirmwareRepositoryUniversal(m_dir.filePath("none"), m_dir.filePath("none")).isEmpty());
}

TEST_F(FirmwareRepositoryTest, KeysAndBootloaderTypesByDevice)
{
    struct Case
    {
        int deviceType;
        int vendor;
        int variantByte;
        int keyVendor;
        int keyVariant;
        int bootloaderType;
    };
    // In these rows the key variant is the device byte plus 1, except for types 154 and 176, which
    // add 200 (byte 3 gives 203), and type 273, which adds 100. Several vendors share the key of
    // vendor 1, while others such as 0x29 keep their own id. Types without a bootloader of their
    // own map to another type's, as 130 to 135 and 176 to 273.
    const Case cases[] = {
        {130, 0x0A, 5, 1, 6, 135},      {128, 0x05, 0, 1, 1, 135},      {133, 0x2C, 0, 1, 1, 135},
        {134, 0x29, 0, 0x29, 1, 134},   {135, 0x09, 0, 9, 1, 135},      {153, 0x12, 0, 0x12, 1, 135},
        {154, 0x29, 0, 0x29, 200, 154}, {155, 0x22, 1, 1, 2, 135},      {157, 0x23, 0, 0x23, 1, 135},
        {158, 0x25, 0, 1, 1, 158},      {176, 0x29, 3, 0x29, 203, 273}, {273, 0x29, 0, 0x29, 100, 273},
        {127, 0x1E, 0, 1, 1, 127},      {274, 0x1D, 0, 0x1D, 1, 274},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceType);
        const auto key =
            FirmwareRepositoryUniversal::firmwareKeyOf(device(c.deviceType, c.vendor, c.variantByte));
        EXPECT_EQ(key.vendorId, c.keyVendor);
        EXPECT_EQ(key.variantId, c.keyVariant);
        EXPECT_EQ(FirmwareRepositoryUniversal::bootloaderTypeId(c.deviceType), c.bootloaderType);
    }
}

TEST_F(FirmwareRepositoryTest, BootloaderMatchesAndPaths)
{
    {
        const auto bare = make();
        EXPECT_TRUE(bare->matchesBootloader(device(130, 1, 0), Version(0, 1, 0, 0), Version(0, 0, 9, 0)));
        EXPECT_EQ(bare->bootloaderFilePath(device(130, 1, 0), Version(0, 1, 0, 0)), QString());
        EXPECT_FALSE(bare->matchesBootloader(device(130, 1, 0), Version(0, 1, 0, 0), Version(0, 1, 0, 0)));
    }
    touch(fw("fw-bl-135-v0.1.0.0.sfwu"));
    touch(fw("fw-bl-273-v0.2.0.0.sfwu"));
    touch(fw("fw-bl-135-v0.1.0.3.sfwu"));
    const auto repo = make();
    // Bootloader files alone do not count as content here.
    EXPECT_TRUE(repo->isEmpty());
    // Asked as the firmware uploader holds it.
    Ost::AbstractBootloaderRepository &bootloaders = *repo;
    const Ost::DeviceData d130 = device(130, 1, 0);
    EXPECT_TRUE(bootloaders.matchesBootloader(d130, Version(0, 1, 0, 0), Version(0, 1, 0, 0)));
    EXPECT_TRUE(bootloaders.matchesBootloader(d130, Version(0, 1, 0, 0), Version(0, 1, 0, 2)));
    EXPECT_FALSE(bootloaders.matchesBootloader(d130, Version(0, 1, 0, 0), Version(0, 1, 0, 3)));
    EXPECT_TRUE(bootloaders.matchesBootloader(d130, Version(0, 1, 0, 0), Version(0, 1, 1, 3)));
    EXPECT_FALSE(bootloaders.matchesBootloader(device(176, 1, 0), Version(0, 2, 0, 0), Version(0, 2, 0, 0)));
    const QString path = bootloaders.bootloaderFilePath(d130, Version(0, 1, 0, 9));
    EXPECT_TRUE(path == fw("fw-bl-135-v0.1.0.0.sfwu") || path == fw("fw-bl-135-v0.1.0.3.sfwu"));
    EXPECT_EQ(bootloaders.bootloaderFilePath(device(273, 1, 0), Version(0, 2, 0, 0)),
              fw("fw-bl-273-v0.2.0.0.sfwu"));
    EXPECT_EQ(bootloaders.bootloaderFilePath(device(273, 1, 0), Version(0, 3, 0, 0)), QString());
    // Type 134 has its own bootloader type, so the files for 135 do not serve it.
    EXPECT_EQ(bootloaders.bootloaderFilePath(device(134, 1, 0), Version(0, 1, 0, 0)), QString());
}

TEST_F(FirmwareRepositoryTest, BootloaderFilesAreCheckedAndDeciphered)
{
    const auto repo = make();
    const QByteArray payload = QByteArray("firmware payload of some length ") + QByteArray(100, '\x5a');
    const QByteArray cipher = opensslEncrypt(payload);
    ASSERT_EQ(cipher.size() % 16, 0);
    // CBC with the tool's default padding adds 1 to 16 bytes. The payload has 32 + 100 = 132
    // bytes, so 132 / 16 * 16 + 16 = 144, of which 12 are padding.
    ASSERT_EQ(cipher.size(), payload.size() / 16 * 16 + 16);
    // The result keeps the 8 byte tag with its last letter changed from E to U, drops the other 40
    // header bytes and appends the plain payload.
    EXPECT_EQ(repo->readBootloaderFile(header() + cipher), "ABCD)FWU" + payload);
    // A trailing remainder of less than a block is ignored.
    EXPECT_EQ(repo->readBootloaderFile(header() + cipher + "xyz"), "ABCD)FWU" + payload);

    QByteArray flagged = header() + cipher;
    flagged[8] = 1;
    QByteArray pattern = header() + cipher;
    pattern[47] = char(pattern[47] ^ 1);
    QByteArray padding = header() + cipher;
    // Changing a byte of the last cipher block garbles that whole block when deciphered, and with
    // it the padding bytes that are checked at the end.
    padding[padding.size() - 1] = char(padding[padding.size() - 1] ^ 0x55);
    struct Case
    {
        const char *what;
        QByteArray file;
        const char *message;
    };
    // Each of these files must give an empty result. The header alone has a null message, so its
    // log is not checked.
    const Case cases[] = {
        {"47 bytes", header().left(47), "too small file"},
        {"flags", flagged, "unexpected header flags"},
        {"pattern", pattern, "unexpected header data"},
        {"padding", padding, "Decrypt failed, errorcode: -7"},
        {"header only", header(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(repo->readBootloaderFile(c.file), QByteArray());
        if (c.message) {
            // Only the failed decryption is logged as critical; a header that does not fit gives a
            // debug line. The std::string makes this a comparison of text, not of pointers.
            EXPECT_EQ(log.count(c.what == std::string("padding") ? QtCriticalMsg : QtDebugMsg, c.message), 1)
                << log.lines().join('\n').toStdString();
        }
    }
}

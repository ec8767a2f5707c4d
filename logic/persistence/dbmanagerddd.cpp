// Export of the working project as a device-definition database, and its signature.

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/persistence/binarypresetlistsqlmodel.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/durablefile.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/presetutils.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace Tav {

namespace dddexport {

// One fixed name for all exports, so only one session can be open at a time; Session::open refuses
// a second one.
const QString kConnection = QStringLiteral("ddd_export");

// The query lives only inside this function, so no statement started here is still running when a
// later DETACH or commit comes. The error text is set only on failure.
bool run(const QSqlDatabase &database, const QString &statement, QString *error)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    *error = query.lastError().text();
    return false;
}

// Owns what an export opens and releases it on every way out: the transaction, the binary-preset list, the
// attached project, the connection and its name, and the file unless it is kept.
class Session
{
public:
    // From here on the session answers for the file at the path: unless finish is called, the
    // destructor removes it, also after a failed open.
    explicit Session(const QString &path) : m_path(path) {}
    ~Session() { release(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool open()
    {
        // A second connection of that name would replace this one and cut off its queries.
        if (QSqlDatabase::contains(kConnection))
            return false;
        // The name counts as registered before the open is tried, so that release also removes it
        // when the open fails.
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        m_registered = true;
        m_database.setDatabaseName(m_path);
        return m_database.open();
    }
    QSqlDatabase &database() { return m_database; }

    bool attach(const QString &file, QString *error)
    {
        QSqlQuery query(m_database);
        // The path is bound as a value, so a quote character in a folder name cannot break the
        // statement.
        query.prepare(QStringLiteral("ATTACH DATABASE ? AS src;"));
        query.addBindValue(file);
        m_attached = query.exec();
        if (!m_attached)
            *error = query.lastError().text();
        return m_attached;
    }
    // DETACH fails while a statement of the connection is still running: every query is finished first.
    bool detach(QString *error)
    {
        // The list reads through this connection, so it has to go before the statement runs.
        m_binaryPresets.reset();
        // Cleared before the result is known: after a failed DETACH, release does not try again,
        // and closing the connection ends the attachment anyway.
        m_attached = false;
        return run(m_database, QStringLiteral("DETACH DATABASE src;"), error);
    }
    bool begin()
    {
        m_inTransaction = m_database.transaction();
        return m_inTransaction;
    }
    bool commit()
    {
        // On failure the flag stays set, so release still rolls the transaction back.
        if (!m_database.commit())
            return false;
        m_inTransaction = false;
        return true;
    }
    void setBinaryPresets(std::unique_ptr<BinaryPresetListSqlModel> model)
    {
        m_binaryPresets = std::move(model);
    }
    const BinaryPresetListSqlModel *binaryPresets() const { return m_binaryPresets.get(); }

    // Closes the connection and keeps the file.
    void finish()
    {
        m_keepFile = true;
        release();
    }

private:
    // Runs twice after finish, once from there and once from the destructor. The flags turn each
    // step already done into a no-op the second time. The order matters: transaction, list,
    // attachment, connection, file.
    void release()
    {
        // The rollback comes first because SQLite does not detach a database that an open
        // transaction is still using.
        if (m_inTransaction)
            m_database.rollback();
        m_inTransaction = false;
        m_binaryPresets.reset();
        if (m_attached) {
            QString error;
            if (!detach(&error))
                qWarning() << "Failed detaching db:" << error;
        }
        if (m_registered) {
            m_database.close();
            // Qt expects no QSqlDatabase object to refer to a connection when its name is removed,
            // so the member is emptied first.
            m_database = QSqlDatabase();
            QSqlDatabase::removeDatabase(kConnection);
            m_registered = false;
        }
        // Only after the connection is closed, so that SQLite no longer has the file open.
        if (!m_keepFile)
            QFile::remove(m_path);
        m_keepFile = true;
    }

    QString m_path;
    QSqlDatabase m_database;
    std::unique_ptr<BinaryPresetListSqlModel> m_binaryPresets;
    bool m_registered = false;
    bool m_attached = false;
    bool m_inTransaction = false;
    bool m_keepFile = false;
};

} // namespace dddexport

QByteArray DbManager::dddSignatureSalt()
{
    // Writer and checker must use the same bytes: with any change here, signatures made before no
    // longer match.
    return QByteArray("\x17\xa6\xc0\xa6\xfc\x95\x96\x8b\x48\xf9\x82\xd9\x2a\x4a\x16\x91\x06\xa2\x2f\xb8", 20);
}

// Builds the export over a second connection with the project file attached as "src", fills it in
// one transaction, closes it and moves it over the target. Copied tables come from the project
// file and so hold only committed rows, while names, images and signature come from this manager's
// models; both must show the same state. Each early return leaves the cleanup to the session.
int DbManager::exportDdd(const QString &targetPath, bool includeBinaryPresets, bool includePresets)
{
    if (!m_settings || !m_presets) {
        qWarning() << "Failed to export: the project has no settings or presets";
        return 2;
    }
    // rowCount covers only the rows fetched so far; without this the check and the image loop
    // below would miss later ones.
    while (m_presets->canFetchMore())
        m_presets->fetchMore();
    // A row without a parsed preset has no image and its XML may not decipher: nothing is written.
    for (int row = 0; row < m_presets->rowCount(); ++row) {
        if (m_presets->rowProblem(row) == 2) {
            qWarning() << "Failed to export: preset does not parse at row" << row;
            return 2;
        }
    }
    const QString source = m_database.databaseName();
    // Always through a sibling, as project saves are written, so that the target is never a partial file.
    const QString written = freshSibling(targetPath);

    dddexport::Session session(written);
    if (!session.open()) {
        qWarning() << "Failed to open db" << written;
        return 2;
    }
    // A reference, not a copy: a copy would still refer to the connection when the session removes
    // its name.
    QSqlDatabase &db = session.database();
    QString error;
    // The sibling is dropped on any failure, so its journal needs no file.
    if (!dddexport::run(db, QStringLiteral("PRAGMA journal_mode=MEMORY;"), &error) ||
        !dddexport::run(db, QStringLiteral("PRAGMA trusted_schema = OFF;"), &error)) {
        qWarning() << "Failed setting pragmas:" << error;
        return 2;
    }
    {
        QSqlQuery query(db);
        // The signature column is not part of the ordinary schema. isSignatureValid looks for it
        // first and answers false where it is absent.
        if (!createTables(query) ||
            !query.exec(QStringLiteral("ALTER TABLE project_settings ADD COLUMN ddd_signature BLOB;"))) {
            qWarning() << "Failed creating tables:" << query.lastError().text();
            return 2;
        }
    }
    // ATTACH would create a missing file.
    if (!QFileInfo(source).isFile()) {
        qWarning() << "Failed attaching db:" << source << "is no file";
        return 2;
    }
    if (!session.attach(source, &error)) {
        qWarning() << "Failed attaching db:" << error;
        return 2;
    }

    // Each step runs only while this is still true, so the text of the first refused statement
    // stays in error until it is logged.
    bool inserted = false;
    try {
        inserted = session.begin();
        if (!inserted)
            error = db.lastError().text();
        // A table name without a prefix means the new file, "src." the project. SELECT * pairs
        // columns by position, so both tables need the same columns in the same order.
        if (inserted && includePresets)
            inserted =
                dddexport::run(db, QStringLiteral("INSERT INTO presets SELECT * FROM src.presets;"), &error);
        if (inserted && includeBinaryPresets) {
            inserted = dddexport::run(db,
                                      QStringLiteral("CREATE TABLE binary_presets (id INTEGER PRIMARY KEY, "
                                                     "name TEXT NOT NULL, data BLOB NOT NULL);"),
                                      &error);
            const Ost::BinaryConverter converter(m_repository);
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO binary_presets(name, data) VALUES(?, ?);"));
            // No id is given, so SQLite numbers the rows 1, 2, 3 and so on in list order, without
            // gaps even if the project's preset ids have some.
            for (int row = 0; inserted && row < m_presets->rowCount(); ++row) {
                const std::unique_ptr<Ost::DPreset> preset = m_presets->presetAt(row, true);
                insert.addBindValue(m_presets->nameAt(row));
                insert.addBindValue(converter.exportPreset(*preset));
                inserted = insert.exec();
                if (!inserted)
                    error = insert.lastError().text();
            }
            // The list uses the same connection and can therefore read the rows before they are
            // committed. The signature is then computed over the images as stored, not over the
            // converter's output.
            if (inserted)
                session.setBinaryPresets(std::make_unique<BinaryPresetListSqlModel>(db));
        }
        if (inserted)
            inserted = dddexport::run(
                db, QStringLiteral("INSERT INTO demo_devices SELECT * FROM src.demo_devices;"), &error);
        if (inserted) {
            // This row is written column by column instead of copied: the signature goes in, the
            // plot ranges become 0, and columns not named take their defaults.
            QSqlQuery settings(db);
            settings.prepare(QStringLiteral(
                "INSERT INTO project_settings(id, file_version, vendor_id, device_type_id, model_id, "
                "model_name, "
                "ddd_signature, revision, is_standalone, spl_range_lo, spl_range_hi, group_delay_range_lo, "
                "group_delay_range_hi, required_hw_features) VALUES(1, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, "
                "?);"));
            // Values bind by position, so these nine calls must keep the order of the question
            // marks. The digest uses the project's own fileVersion, so the project must be at
            // currentFileVersion for a later check of the export to match.
            settings.addBindValue(currentFileVersion);
            settings.addBindValue(m_settings->vendorId());
            settings.addBindValue(m_settings->deviceTypeId());
            settings.addBindValue(m_settings->modelId());
            settings.addBindValue(m_settings->modelName());
            // Without binary presets the session's list is null and that part of the digest is
            // left out.
            settings.addBindValue(computeSignature(session.binaryPresets(), includePresets));
            settings.addBindValue(m_settings->revision());
            settings.addBindValue(m_settings->isStandalone());
            settings.addBindValue(m_settings->requiredHwFeatures());
            inserted = settings.exec();
            if (!inserted)
                error = settings.lastError().text();
        }
        if (inserted) {
            inserted = session.commit();
            if (!inserted)
                error = db.lastError().text();
        }
    } catch (const std::exception &e) {
        // A preset without a binary layout, or a value its image cannot hold.
        error = QString::fromUtf8(e.what());
        inserted = false;
    }
    if (!inserted) {
        qWarning() << "Failed inserting data:" << error;
        return 2;
    }
    // Done after the commit, and after the queries of the block above have gone out of scope.
    if (!session.detach(&error)) {
        qWarning() << "Failed detaching db:" << error;
        return 2;
    }
    // The connection is closed before the rename, so that the file is complete and no longer in
    // use when it takes the target's name.
    session.finish();

    switch (replaceWithSibling(written, targetPath, m_replaceFile)) {
    case DurableReplace::Replaced:
        return 0;
    case DurableReplace::SiblingKept:
        return 1;
    case DurableReplace::NotWritten:
        break;
    }
    return 2;
}

// Export and check both run this code, so the order and format of the parts are fixed: a change
// makes existing signatures fail. Model id 12, name "X", vendor 3 and device type 40 give
// "12/X/3/40"; version 8, revision 2 and standalone then add "8/2/1".
QByteArray DbManager::computeSignature(const BinaryPresetListSqlModel *binaryPresets,
                                       bool includePresets) const
{
    if (!m_settings)
        throw Ost::Exception(QStringLiteral("No project settings to sign"));
    QCryptographicHash hash(QCryptographicHash::Sha224);
    // One arg() call for all parts, so that a "%2" inside the model name is never taken for a placeholder.
    hash.addData(QStringLiteral("%1/%2/%3/%4")
                     .arg(QString::number(m_settings->modelId()), m_settings->modelName(),
                          QString::number(m_settings->vendorId()),
                          QString::number(m_settings->deviceTypeId()))
                     .toUtf8());
    const int version = fileVersion();
    // Files below version 6 get no second part, so their digest goes straight from the identity to
    // the salt.
    if (version >= 6)
        hash.addData(QStringLiteral("%1/%2/%3")
                         .arg(QString::number(version), QString::number(m_settings->revision()),
                              QString::number(m_settings->isStandalone() ? 1 : 0))
                         .toUtf8());
    hash.addData(dddSignatureSalt());
    if (includePresets && m_presets) {
        // Every row, not only the first batch the driver hands out.
        while (m_presets->canFetchMore())
            m_presets->fetchMore();
        for (int row = 0; row < m_presets->rowCount(); ++row) {
            const QSqlRecord record = m_presets->record(row);
            // A table without a "pos" column counts as position 0. A preset "Flat" at position 3
            // adds its XML and then "Flat/3".
            const int pos =
                record.indexOf(QStringLiteral("pos")) >= 0 ? record.value(QStringLiteral("pos")).toInt() : 0;
            // The deciphered XML is hashed, so the digest does not depend on the form in which the
            // row stores it.
            hash.addData(presetXmlFromStored(record.value(QStringLiteral("xml")).toByteArray()));
            hash.addData(QStringLiteral("%1/%2")
                             .arg(record.value(QStringLiteral("name")).toString(), QString::number(pos))
                             .toUtf8());
        }
    }
    if (binaryPresets) {
        for (int row = 0; row < binaryPresets->rowCount(); ++row) {
            hash.addData(binaryPresets->presetData(row));
            hash.addData(binaryPresets->nameAt(row).toUtf8());
        }
    }
    return hash.result();
}

// The signature is a digest without a key: it tells a file damaged or edited by accident from an intact
// export, but anyone can compute it, so it proves nothing about who wrote the file.
bool DbManager::isSignatureValid() const
{
    if (!m_settings || !m_presets)
        return false;
    try {
        if (!m_database.record(QStringLiteral("project_settings")).contains(QStringLiteral("ddd_signature")))
            return false;
        // The model belongs to this function and is freed on return, also when computeSignature
        // throws.
        const std::unique_ptr<BinaryPresetListSqlModel> binaryPresets(binaryPresetModel());
        // Passing true also fits an export made without presets: its presets table is empty and
        // adds nothing to the digest, just as false did when it was written.
        const QByteArray computed = computeSignature(binaryPresets.get(), true);
        // An empty stored value cannot equal the 28-byte digest, so a missing signature fails
        // here.
        return m_settings->value(QStringLiteral("ddd_signature")).toByteArray() == computed;
    } catch (const std::exception &e) {
        qWarning() << "Signature check failed:" << e.what();
        return false;
    }
}

} // namespace Tav

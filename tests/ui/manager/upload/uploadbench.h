/*
 * Runs an upload against a scripted device and keeps both sides of it as plain strings: the
 * messages that reached the device and the boxes the user would have seen. A test calls
 * startDevice() and makeProject(), creates its uploader under the parent widget, calls finish(),
 * then compares wire() and the recorded dialogs with what it expects. The uploader has to be a
 * child of that widget, because finish() judges completion by searching its children. The free
 * functions build the byte blocks that the device and its preset list are started from.
 */
#pragma once

// A project upload end to end: the scripted UDP device on loopback behind a real exchanger, a directly
// connected device with its preset-list syncer and the binary converters of the built-in descriptions, real
// project and definition-database files in a temporary data folder, and the boxes answered by script.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/preset/ddelist.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "tests/eventwait.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/upload/handlexoverduplicatesdialog.h"
#include "ui/manager/upload/projectdeviceuploader.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

// GoogleTest finds PrintTo through the namespace of the argument type, so the overloads for Qt
// types stand in the global namespace and not in OstTest.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// Elements are joined without quotes, so in a failure message one element containing a comma and a
// space looks like two.
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{" << list.join(QStringLiteral(", ")).toStdString() << "}";
}

namespace OstTest {

// What the user saw: every box and dialog in order, and the answers, one per question.
class ScriptedDialogs : public OstGui::UserDialogs
{
public:
    // One recorded box. The meaning of buttons depends on the source: messageBox() stores the
    // button flags as one decimal number, a question box stores its button texts, and the
    // duplicates dialog stores the rows of its list. The icon stays 0 for the duplicates dialog.
    struct Shown
    {
        int icon = 0;
        QString title;
        QString text;
        QStringList buttons;
        Qt::TextFormat format = Qt::AutoText;
    };

    // The instance registers itself for the whole program and clears the registration when
    // destroyed, without restoring an earlier one, so only one should exist at a time.
    ScriptedDialogs() { OstGui::setUserDialogs(this); }
    ~ScriptedDialogs() override { OstGui::setUserDialogs(nullptr); }

    // Takes no answer from the list and returns Ok whichever buttons were offered. A box with just
    // an Ok button is recorded with "1024", the value of QMessageBox::Ok.
    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget *, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton, Qt::TextFormat format) override
    {
        shown.append({int(icon), title, text, {QString::number(int(buttons))}, format});
        return QMessageBox::Ok;
    }

    // A question box: the button whose text is the next answer, else Cancel. The duplicates dialog: the
    // button named by the next answer ("reuploadButton", "skipButton", "cancelButton").
    int exec(QDialog *dialog) override
    {
        // This comes first, so with run set nothing is recorded and no answer is used up; the
        // function has to do both itself if a test needs them.
        if (run)
            return run(dialog);
        // The answer is taken before the kind of dialog is known, so a dialog handled by neither
        // branch below uses one up too.
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            Shown s{int(box->icon()), box->windowTitle(), box->text(), {}, box->textFormat()};
            for (QAbstractButton *b : box->buttons())
                s.buttons << b->text();
            // Recorded before the click, so the entry shows the box as it was offered and is there
            // even when no answer matches.
            shown.append(s);
            for (QAbstractButton *b : box->buttons()) {
                // The whole text has to match, including any ampersand that marks a shortcut key.
                if (!answer.isEmpty() && b->text() == answer) {
                    b->click();
                    return box->result();
                }
            }
            // Reached with no answer or an unmatched one. The box must then have a Cancel button,
            // because button() returns null for one it lacks.
            box->button(QMessageBox::Cancel)->click();
            return QDialog::Rejected;
        }
        if (auto *d = dynamic_cast<Tav::HandleXoverDuplicatesDialog *>(dialog)) {
            Shown s;
            s.title = d->windowTitle();
            auto *label = d->findChild<QLabel *>(QStringLiteral("explanation"));
            s.text = label->text();
            s.format = label->textFormat();
            auto *view = d->findChild<QListView *>(QStringLiteral("duplicateList"));
            for (int r = 0; r < view->model()->rowCount(); ++r)
                s.buttons << view->model()->index(r, 0).data().toString();
            // Holds the state from the latest duplicates dialog only. isVisible() would not help
            // here, as children of a dialog that is not shown are never visible.
            skipHidden = d->findChild<QPushButton *>(QStringLiteral("skipButton"))->isHidden();
            shown.append(s);
            // A name that belongs to no button clicks nothing, and the dialog's result stays as it
            // was.
            if (auto *b =
                    d->findChild<QPushButton *>(answer.isEmpty() ? QStringLiteral("cancelButton") : answer))
                b->click();
            return d->result();
        }
        return QDialog::Rejected;
    }

    QStringList titles() const
    {
        QStringList t;
        for (const Shown &s : shown)
            t << s.title;
        return t;
    }

    QStringList answers;
    // When set, runs every dialog instead of the answers.
    std::function<int(QDialog *)> run;
    QList<Shown> shown;
    bool skipHidden = false;
};

// Builds one data entry at fixed offsets, little-endian whatever the host: firmware 0x01000500
// becomes the bytes 00 05 00 01 at offsets 4 to 7. The name starts at 33 and the vendor byte sits
// at 65, so a name has 32 bytes at most; the zero fill ends a shorter one.
inline QByteArray deviceEntry(int type, quint8 vendor, quint32 features, quint16 serial, quint32 firmware,
                              const char *name)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(type), e.data());
    qToLittleEndian<quint32>(firmware, e.data() + 4);
    qToLittleEndian<quint16>(serial, e.data() + 8);
    qToLittleEndian<quint32>(features, e.data() + 22);
    e[27] = 1;
    std::memcpy(e.data() + 33, name, std::strlen(name));
    e[65] = char(vendor);
    return e;
}

// The device's one settings block: its model-info record.
inline Ost::DdeList modelBlock(quint16 modelId, const QString &modelName)
{
    Ost::ModelInfoRecord r;
    r.setModelName(modelName);
    r.setModelId(modelId);
    return Ost::DdeList{r.toByteArray()};
}

// The numbers are narrowed to one byte each in listBlock(), so index and bank must lie between 0
// and 255.
struct ListEntry
{
    int index;
    bool user;
    int bank;
    const char *name;
};

// A preset-list answer of 32-byte entries.
inline QByteArray listBlock(const QList<ListEntry> &entries)
{
    Ost::PresetInfoList::ComponentList list;
    for (const ListEntry &l : entries) {
        Ost::PresetInfoList::Entry e;
        // An entry {3, true, 0, "A"} gets the index {3, 1, 0}, the slot that wire() writes as
        // "3u".
        e.index = {quint8(l.index), quint8(l.user ? 1 : 0), quint8(l.bank)};
        e.name = QString::fromLatin1(l.name);
        list << e;
    }
    Ost::PresetInfoList info;
    info.addComponentList(list, -1);
    return QByteArray::fromHex("100000ff") + info.toBinary32();
}

// Fixture that owns the whole chain from device to project. The members are declared so that the
// converter and repository outlive the device that is given pointers to them.
class UploadBench : public ::testing::Test
{
protected:
    // The message types that wire() translates; it drops messages of other types.
    static constexpr quint8 DeviceDataMsg = 2;
    static constexpr quint8 ListMsg = 3;
    static constexpr quint8 RecallMsg = 4;
    static constexpr quint8 DeleteMsg = 5;
    static constexpr quint8 PresetMsg = 6;
    static constexpr quint32 Uid = 0x4711;
    static constexpr quint32 Firmware = 0x01000500; // 1.0.5.0

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Remembered apart from the value, so that TearDown() can tell a variable that was empty
        // from one that was not set.
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // Users go before what they use: the widget with any uploader still under it, then the
        // device, then the exchanger it was built on, then the scripted peer.
        parent.reset();
        device.reset();
        exchanger.reset();
        udp.reset();
        project.reset();
        // Objects waiting in deleteLater() are destroyed now, while the converter, the repository
        // and the temporary folder still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // The device, its list read once; amp2 gives the crossover syncer.
    void startDevice(const QByteArray &entry, const Ost::DdeList &blocks, const QList<ListEntry> &list,
                     bool amp2 = false)
    {
        startDevice(QVector<QByteArray>{entry}, blocks, list, amp2);
    }
    // One data entry per component, the main unit first.
    void startDevice(const QVector<QByteArray> &entries, const Ost::DdeList &blocks,
                     const QList<ListEntry> &list, bool amp2 = false)
    {
        const QHostAddress lo(QStringLiteral("127.0.0.1"));
        udp = std::make_unique<ScriptedUdpDevice>(Ost::V2, Uid, lo);
        // The list answer has to be in place before the syncer asks for it below.
        udp->messages().readData[ListMsg] = listBlock(list);
        exchanger = std::make_unique<Ost::IpDataExchanger>(lo, Ost::V2, nullptr, udp->port(), 40);
        exchanger->setEngineTimings(engineTimings);
        exchanger->setWatchlist({udp->address()});
        // The spy is set up before init(), so a signal sent early is not missed.
        QSignalSpy discovered(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        // A failed assertion leaves only this function. The test itself goes on unless it checks
        // for fatal failures after the call.
        ASSERT_TRUE(discovered.wait());
        device = std::make_unique<Ost::DirectlyConnectedDevice>(exchanger.get(), Ost::ConnectionInfo(lo), Uid,
                                                                Ost::V2);
        const Ost::DeviceData data = Ost::DeviceData::fromEntries(entries);
        Ost::PresetListSyncer *syncer =
            amp2 ? static_cast<Ost::PresetListSyncer *>(new Ost::PresetListSyncerAmp2(device.get()))
                 : new Ost::PresetListSyncerUserBase(device.get());
        device->init(data, &converter, repository.preprocessor(data.deviceTypeId()), entries.size(), blocks,
                     syncer);
        QSignalSpy retrieved(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        syncer->retrievePresetList();
        ASSERT_TRUE(retrieved.wait());
        settle();
        // Start-up traffic such as the list read is dropped once the line is quiet, so wire()
        // begins with what the test causes. Clearing without settling first could let late
        // messages in.
        udp->messages().received.clear();
        parent = std::make_unique<QWidget>();
    }

    // The working project with presets of the type, named as given.
    Tav::DbManager &makeProject(const QVariantMap &settings, const QStringList &names,
                                int presetTypeId = 6500)
    {
        // Closed first, because a plain assignment would open the new project while the old one
        // was still open. References and pointers from earlier makeProject() and working() calls
        // end here.
        project.reset();
        project = Tav::DbManager::openWorkingProject(&repository, nullptr);
        EXPECT_TRUE(project->clear());
        project->refreshModels();
        project->projectSettings()->setValues(settings);
        // All presets get the same content and differ by name only; an empty list leaves a project
        // without presets.
        for (const QString &name : names)
            addPreset(name, *repository.preset(presetTypeId));
        return *project;
    }
    void addPreset(const QString &name, const Ost::DPreset &preset)
    {
        Tav::PresetListSqlModel *presets = project->presetListModel();
        ASSERT_TRUE(presets->appendEmptyRow());
        ASSERT_TRUE(presets->insertPreset(name, preset));
    }
    // The working project exported as a definition database and opened read-only.
    std::shared_ptr<Tav::AbstractPresetDb> exportedDdd(bool withBinaryPresets = false)
    {
        // The counter gives each export its own file, export0.ddd, then export1.ddd, so a database
        // opened earlier in the test is not overwritten.
        const QString file = m_dir.filePath(QStringLiteral("export%1.ddd").arg(m_exports++));
        lastExport = file;
        EXPECT_EQ(project->exportDdd(file, withBinaryPresets, true), 0);
        return std::shared_ptr<Tav::DbManager>(Tav::DbManager::openReadOnly(&repository, file));
    }
    std::shared_ptr<Tav::AbstractPresetDb> working()
    {
        // The empty deleter makes this a borrowed pointer: the fixture still owns the project, and
        // the result must not be used after the next makeProject().
        return std::shared_ptr<Tav::AbstractPresetDb>(project.get(), [](Tav::AbstractPresetDb *) {});
    }
    QString sqlite(const QString &sql)
    {
        QProcess p;
        // Needs the sqlite3 command-line tool on the search path. It works on the project's
        // database file from a separate process.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), project->databaseName()});
        p.write(sql.toUtf8());
        // End of input is what makes the tool finish; without it the wait below would run into its
        // time limit.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    bool uploaderRunning() const
    {
        // No widget counts as not running, and so does an uploader created under some other
        // parent.
        return parent && !parent->findChildren<Tav::ProjectDeviceUploader *>().isEmpty();
    }
    // Until the uploader has gone and the device fell quiet.
    void finish()
    {
        OstTest::waitUntil([this] { return !uploaderRunning(); });
        // Records a failure if the wait ended with the uploader still there; settling follows
        // either way.
        EXPECT_FALSE(uploaderRunning());
        settle();
    }

    // Until the device heard nothing new for 300 ms.
    void settle()
    {
        // No count equals -1, so the first check restarts the clock even when nothing was
        // received. If the last message is noticed 120 ms in, the wait ends at about 420 ms.
        int last = -1;
        QElapsedTimer quiet;
        quiet.start();
        OstTest::waitUntil([&] {
            const int n = udp->messages().received.size();
            if (n != last) {
                last = n;
                quiet.restart();
            }
            return quiet.elapsed() >= 300;
        });
    }

    // The program's commands as the device got them: "del 3u", "put 0", "data2 <hex>", "data4 <hex>",
    // "list?", "xover?", "recall 0"; polls and pulses left out.
    QStringList wire() const
    {
        QStringList out;
        for (const QByteArray &m : udp->messages().received) {
            const Ost::BasicHeader h(m);
            // Answers the program sends to the device are not commands of its own.
            if (h.flag(Ost::BasicHeader::RES))
                continue;
            const QByteArray p = h.payload();
            // Byte 0 marks a user slot, byte 2 is the index and byte 3 the bank, shown only if not
            // zero: 01 00 03 00 gives "3u" and 00 00 07 02 gives "7b2".
            const auto slot = [](const QByteArray &b) {
                return QString::number(quint8(b.at(2))) + (b.at(0) ? QStringLiteral("u") : QString()) +
                       (b.at(3) ? QStringLiteral("b%1").arg(quint8(b.at(3))) : QString());
            };
            switch (h.messageType()) {
            case DeviceDataMsg:
                // Reads are left out. The number after "data" is also the first byte of the hex,
                // so a payload ending in 02 0a from byte 2 on gives "data2 020a".
                if (!h.isRequest())
                    out << QStringLiteral("data%1 ").arg(int(p.at(2))) +
                               QString::fromLatin1(p.mid(2).toHex());
                break;
            case ListMsg:
                // Bit 0x20 of the first byte tells a crossover list request from a plain one.
                if (h.isRequest())
                    out << ((quint8(p.at(0)) & 0x20) ? QStringLiteral("xover?") : QStringLiteral("list?"));
                break;
            case RecallMsg:
                if (!h.isRequest())
                    out << QStringLiteral("recall %1").arg(quint8(p.at(2)));
                break;
            case DeleteMsg:
                out << QStringLiteral("del ") + slot(p);
                break;
            case PresetMsg:
                // The slot of a stored preset begins four bytes later than in a delete message.
                if (!h.isRequest())
                    out << QStringLiteral("put ") + slot(p.mid(4));
                break;
            default:
                break;
            }
        }
        return out;
    }
    static QStringList only(const QStringList &wire, const QString &prefix)
    {
        // Escaping keeps the question mark of "list?" literal. Only the start is compared, so "del
        // 3" also selects "del 3u" and "del 30".
        return wire.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    }

    // The connection time-out is long enough that preparing a project between two uploads never loses the
    // connection; a test that waits for silent commands shortens the wait.
    Ost::EngineTimings engineTimings{60000, 500};
    BinaryTestRepo repository;
    Ost::BinaryConverter converter{&repository};
    std::unique_ptr<ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    std::unique_ptr<Tav::DbManager> project;
    std::unique_ptr<QWidget> parent;
    ScriptedDialogs dialogs;
    // TearDown() closes the project before this folder is removed with the fixture.
    QTemporaryDir m_dir;
    QString lastExport;

private:
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
    int m_exports = 0;
};

} // namespace OstTest

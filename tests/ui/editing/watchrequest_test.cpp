// A device request watched from a dialog: the cursor while it runs, the box on failure, the dialog closed.

#include "ui/editing/watchrequest.h"

#include "tests/core/device/support/testdevice.h"
#include "ui/kit/userdialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint8 WatchedDeviceDataMsg = 2;

// Notes every box, and whether the wait cursor was still up when it showed.
class NotingDialogs : public OstGui::UserDialogs
{
public:
    struct Box
    {
        QString title;
        QString text;
        bool cursorUp = false;
        Qt::TextFormat format = Qt::AutoText;
    };
    // Registers itself for its lifetime and puts back null, not a previous instance, so two of
    // these must not overlap.
    NotingDialogs() { OstGui::setUserDialogs(this); }
    ~NotingDialogs() override { OstGui::setUserDialogs(nullptr); }
    QMessageBox::StandardButton messageBox(QMessageBox::Icon, QWidget *, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons,
                                           QMessageBox::StandardButton, Qt::TextFormat format) override
    {
        // The cursor is sampled now because its state at this moment is lost once the call
        // returns. Answering Ok at once keeps the test from blocking.
        boxes.append({title, text, QApplication::overrideCursor() != nullptr, format});
        return QMessageBox::Ok;
    }
    QList<Box> boxes;
};

struct WatchBench
{
    WatchBench()
    {
        // Raw bytes: a device may name itself with characters the program would not let a user type.
        QByteArray entry(Ost::DeviceData::EntrySize, '\0');
        // The name is 12 bytes long and replaces 12, so the entry keeps its EntrySize.
        entry.replace(33, 12, "Stage <Left>");
        device.data = Ost::DeviceData::fromEntries({entry});
        dialog->show();
    }
    // Runs pending deleteLater() calls while the members still exist, since they are destroyed
    // after this body.
    ~WatchBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Watches one device-data write until it has ended.
    void watch(bool destroyDialogFirst = false)
    {
        Ost::AbstractRequest *request = device.submitDeviceInfoRequest(QByteArray::fromHex("0204"), 255);
        // Destruction of the request marks its end, so the spy is attached before the event loop
        // gets a chance to run.
        QSignalSpy ended(request, &QObject::destroyed);
        watchRequest(dialog.get(), request, &device, QStringLiteral("Switching Inputs"),
                     QStringLiteral("Switching inputs"));
        // The cursor has to be up as soon as watchRequest() returns, before an event is processed.
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        if (destroyDialogFirst)
            dialog.reset();
        EXPECT_TRUE(ended.wait(5000));
    }

    // Declared first and so destroyed last: it stays registered while the dialog and the device go
    // away.
    NotingDialogs dialogs;
    OstTest::TestDevice device;
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
};

TEST(WatchRequest, EndsWithTheDialogClosedAndTheCursorBack)
{
    struct Case
    {
        const char *what;
        bool rejected;
        bool destroyDialogFirst;
        int boxes;
    };
    // The last case is rejected as well, but with its dialog gone the failure shows no box.
    const Case cases[] = {
        {"finished", false, false, 0},
        {"rejected", true, false, 1},
        {"dialog gone first", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WatchBench bench;
        // Set before watch(), which submits the request.
        if (c.rejected)
            bench.device.comm.device.rejections[WatchedDeviceDataMsg] = 7;
        bench.watch(c.destroyDialogFirst);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_EQ(bench.dialogs.boxes.size(), c.boxes);
        // Null in the case that destroyed the dialog early.
        if (bench.dialog)
            EXPECT_FALSE(bench.dialog->isVisible());
        if (c.boxes == 0)
            continue;
        const NotingDialogs::Box &box = bench.dialogs.boxes.first();
        EXPECT_EQ(box.title, QStringLiteral("Error Switching Inputs"));
        EXPECT_EQ(
            box.text,
            QStringLiteral("Switching inputs on \"Stage <Left>\" failed: \nRequest rejected by device."));
        EXPECT_FALSE(box.cursorUp);
        // The device name contains "<Left>", which could be taken for markup if the format were
        // left to detection.
        EXPECT_EQ(box.format, Qt::PlainText);
    }
}

} // namespace

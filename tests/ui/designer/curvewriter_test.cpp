// The curve export into a new folder, read back by a small Python reader of the ".spk" layout: a 256-byte
// little-endian header (bin count int32 at 0, sample rate double at 4, channel count at 14), then per channel
// the real parts and the imaginary parts as float32.

#include "ui/designer/curvewriter.h"

#include "core/preset/dpreset.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/editingfixture.h"
#include "tests/ui/kit/pythonlines.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using Ost::TIAddr;

namespace {

// Per file: name, bins, sample rate, channels, and per channel its first bin and whether all bins agree.
const char kSpkReader[] = R"(
import os, struct, sys
import numpy as np
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    data = open(os.path.join(folder, name), 'rb').read()
    n, = struct.unpack_from('<i', data, 0)
    fs, = struct.unpack_from('<d', data, 4)
    channels = data[14]
    body = np.frombuffer(data[256:], dtype='<f4')
    assert body.size == channels * 2 * n, (body.size, channels, n)
    parts = []
    for c in range(channels):
        re = body[2 * c * n:(2 * c + 1) * n]
        im = body[(2 * c + 1) * n:(2 * c + 2) * n]
        parts.append('%g,%g%s' % (re[0], im[0], '' if (re == re[0]).all() and (im == im[0]).all() else '!'))
    print(name, n, '%g' % fs, channels, ' '.join(parts))
)";

// Drives CurveWriter with a FakeSimulation whose curve values name their own origin, so a swapped
// or misplaced curve shows up in the exported file. A test calls make(), adjusts the simulation,
// then calls write(). Signals and callbacks land in one list, events, which makes their relative
// order part of what is checked. write() also stores the target folder, which files() later hands
// to the Python reader.
class CurveExport : public ::testing::Test
{
protected:
    // The sample rate is set before the simulation is built on the preset. The feeds entry routes
    // input 0 to outputs 0, 1 and 2, hence one input channel and three output channels in the
    // files.
    void make(double sampleRate = 48000.0)
    {
        preset = OstTest::builtInPreset(6500, 3);
        preset->setValue(TIAddr{"device", "samplerate"}, sampleRate);
        sim = std::make_unique<OstTest::FakeSimulation>(preset.get(), nullptr);
        sim->feeds = {{0, {0, 1, 2}}};
        writer = std::make_unique<CurveWriter>(sim.get());
        // The signal carries the folder's last name, not its path: a folder ending in "curves" is
        // recorded as "saving curves".
        QObject::connect(writer.get(), &CurveWriter::savingCurves,
                         [this](const QString &name) { events << "saving " + name; });
        QObject::connect(writer.get(), &CurveWriter::finishedSavingCurves, [this] { events << "finished"; });
    }
    void write(const QString &name = QStringLiteral("curves"))
    {
        folder = dir.filePath(name);
        writer->writeCurves(
            folder, [this] { events << "success"; },
            [this](const QString &why) { events << "failure " + why; });
    }
    // The reader takes its folder from sys.argv[1], so a first line sets sys.argv before the
    // script runs. Each element of the result is one file, in name order.
    QByteArrayList files() const
    {
        return OstTest::pythonLines(QStringLiteral("import sys; sys.argv = ['', '%1']\n").arg(folder) +
                                    QString::fromLatin1(kSpkReader));
    }

    QTemporaryDir dir;
    QString folder;
    // Members are destroyed in reverse order, so the writer goes before the simulation it points
    // to, and the simulation before its preset.
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<OstTest::FakeSimulation> sim;
    std::unique_ptr<CurveWriter> writer;
    QStringList events;
};

} // namespace

TEST_F(CurveExport, WritesOneFilePerKindAndSideAtOnceWhenEverythingIsComplete)
{
    make();
    write();
    // Bins hold (kind, 10·side + index): Net 4, Fir 3.
    EXPECT_EQ(events, (QStringList{"saving curves", "success", "finished"}));
    // In "3,11" the 3 is Fir and 11 is 10·1 + 1, output index 1; "4,0" is Net for input 0. With
    // three channels the reader expects 3·2·8193 = 49158 floats after the header, and a "!" after
    // a pair would mean that the bins differ.
    EXPECT_EQ(files(), (QByteArrayList{"fir_by_output.spk 8193 48000 3 3,10 3,11 3,12",
                                       "total_by_input.spk 8193 48000 1 4,0",
                                       "total_by_output.spk 8193 48000 3 4,10 4,11 4,12"}));
    EXPECT_TRUE(sim->requested.isEmpty());
}

TEST_F(CurveExport, FollowsTheRoutingAndTheInputEqs)
{
    make(96000.0);
    sim->inputs = 2;
    sim->inputEq = true;
    sim->feeds = {{0, {0, 1}}, {1, {2}}};
    // The fields above are assigned directly, so the test announces the new routing itself, once
    // they are all set.
    Q_EMIT sim->routingChanged();
    write();
    // Twice the rate gives twice the steps between bins, 8192 to 16384, so the bin count goes from
    // 8193 to 16385.
    EXPECT_EQ(files(), (QByteArrayList{"fir_by_output.spk 16385 96000 3 3,10 3,11 3,12",
                                       "iir_pre_fir_eq_by_output.spk 16385 96000 3 2,10 2,11 2,12",
                                       "master_eq_by_input.spk 16385 96000 2 2,0 2,1",
                                       "total_by_input.spk 16385 96000 2 4,0 4,1",
                                       "total_by_output.spk 16385 96000 3 4,10 4,11 4,12",
                                       "total_filter+amp_by_output.spk 16385 96000 3 6,10 6,11 6,12",
                                       "total_filter_by_output.spk 16385 96000 3 5,10 5,11 5,12",
                                       "total_without_master_eq_by_input.spk 16385 96000 2 7,0 7,1"}));
}

TEST_F(CurveExport, WaitsForIncompleteCurvesAndGivesUpAfterItsTimeout)
{
    make();
    Tav::FullCurveId fir;
    fir.kind = Tav::FullCurveId::Fir;
    fir.direction = Tav::FullCurveId::Output;
    fir.index = 1;
    sim->incomplete = {fir};
    write();
    // Only the missing curve is requested, and no file appears before it arrives.
    EXPECT_EQ(sim->requested, QList<Tav::FullCurveId>{fir});
    EXPECT_EQ(events, QStringList{"saving curves"});
    EXPECT_TRUE(QDir(folder).isEmpty());
    // No event loop runs between this call and the checks, so the last completion has to write the
    // files within the call itself.
    sim->completeCurve(fir);
    EXPECT_EQ(events, (QStringList{"saving curves", "success", "finished"}));
    EXPECT_EQ(files().size(), 3);
    EXPECT_FALSE(writer->timeoutTimer()->isActive());

    // A curve that never completes: the export ends after its timeout.
    sim->incomplete = {fir};
    events.clear();
    write(QStringLiteral("second"));
    // The interval has to be read here, because start(0) below overwrites it to spare the test the
    // 30 seconds.
    EXPECT_EQ(writer->timeoutTimer()->interval(), 30000);
    EXPECT_TRUE(writer->timeoutTimer()->isActive());
    QSignalSpy finished(writer.get(), &CurveWriter::finishedSavingCurves);
    writer->timeoutTimer()->start(0);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(events, (QStringList{"saving second", "failure Curves could not be computed.", "finished"}));
    // Late completion writes nothing more.
    sim->completeCurve(fir);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(CurveExport, ReportsAFolderItCannotMakeAndAFileItCannotWrite)
{
    make();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    // With a curve missing, a writer that asked for curves before making the folder would leave a
    // request or a running timer behind.
    sim->incomplete = {Tav::FullCurveId{Tav::FullCurveId::Fir, Tav::FullCurveId::Output, 0}};
    write(QStringLiteral("taken"));
    // Failing this early sends neither the "saving" nor the "finished" signal, unlike the failures
    // that come later.
    EXPECT_EQ(events, QStringList{"failure Failed to create directory."});
    EXPECT_TRUE(sim->requested.isEmpty());
    EXPECT_FALSE(writer->timeoutTimer()->isActive());

    sim->incomplete.clear();
    events.clear();
    QStringList opened;
    writer->setStreamOpener([&](const QString &path) {
        opened << QFileInfo(path).fileName();
        // The file is made, then the disk is full.
        std::ofstream(path.toStdString()) << "partial";
        // Linux's /dev/full refuses written data with "no space left", while the partial file
        // already lies in the folder.
        return std::make_shared<std::ofstream>("/dev/full", std::ios::binary);
    });
    write(QStringLiteral("full"));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0), QStringLiteral("saving full"));
    EXPECT_TRUE(events.at(1).startsWith(QStringLiteral("failure "))) << events.at(1).toStdString();
    EXPECT_EQ(events.at(2), QStringLiteral("finished"));
    // The export stops at the first file that fails, and the check below wants its partial file
    // removed.
    EXPECT_EQ(opened, QStringList{"total_by_input.spk"});
    EXPECT_TRUE(QDir(folder).isEmpty());
}

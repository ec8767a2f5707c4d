// Default presets and XML round trips over the built-in description files, read from the source tree.

#include "core/preset/descriptionloader.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "tests/core/preset/builtindescriptions.h"
#include "tests/core/preset/xmllint.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace Ost;

namespace {

using OstTest::kBuiltinTypes;

// Serves presets from the built-in descriptions. It has no binary mapper and no preprocessor; the
// tests below create, write and read XML without them.
class BuiltinRepo : public DeviceConfigRepo
{
public:
    PresetDescription *description(int presetTypeId) const override
    {
        return m_descriptions.description(presetTypeId);
    }
    PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
    AbstractPresetPreprocessor *preprocessor(DeviceTypeId) const override { return nullptr; }
    HwParamsRepo *hwParams() const override { return m_descriptions.limits(); }

private:
    OstTest::BuiltinDescriptions m_descriptions;
};

// One repository is built for the whole suite and shared; the tests take presets from it and
// change only those.
class BuiltinPresets : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        try {
            // A failure here leaves s_repo null. Its text is kept so that SetUp can stop each test
            // with it before the pointer is used.
            s_repo = new BuiltinRepo;
        } catch (const Exception &e) {
            s_error = QString::fromUtf8(e.what());
        }
    }
    static void TearDownTestSuite()
    {
        delete s_repo;
        s_repo = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_error, QString()) << s_error.toStdString(); }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static BuiltinRepo *s_repo;
    static QString s_error;
};

BuiltinRepo *BuiltinPresets::s_repo = nullptr;
QString BuiltinPresets::s_error;

// Every family rule holds and every child is one the rules name.
void expectFollowsRules(const TreeItem *item, const QString &where)
{
    const ItemProperties *type = item->itemProperties();
    // Counting by rule also finds children that are missing altogether, which the loop over
    // existing children cannot see; that loop in turn finds children no rule names.
    for (const FamilyRule &r : type->childRules()) {
        const int n = item->childCount(r.child->xmlTag());
        EXPECT_GE(n, r.minElements) << where.toStdString() << " " << r.child->xmlTag().toStdString();
        EXPECT_LE(n, r.maxElements) << where.toStdString() << " " << r.child->xmlTag().toStdString();
    }
    for (const TreeItem *c : item->childItems()) {
        EXPECT_TRUE(type->allowsChild(c->xmlTag()))
            << where.toStdString() << " " << c->xmlTag().toStdString();
        expectFollowsRules(c, where + "/" + c->xmlTag());
    }
}

// Moves every leaf away from its default where its type allows it.
void changeLeaves(TreeItem *item, int salt)
{
    // An item with children is only walked through. salt is passed by value and raised before each
    // call, so siblings get different salts: with 5 the children get 6, 7 and so on.
    if (!item->childItems().isEmpty()) {
        for (TreeItem *c : item->childItems())
            changeLeaves(c, ++salt);
        return;
    }
    const ItemProperties *type = item->itemProperties();
    QVariant v;
    // An enum is set by its entry number, other types with a value list by the entry itself. salt
    // % n may pick the current entry, which leaves this leaf as it was.
    if (type->isEnum() || !type->valueList().isEmpty()) {
        const int n = type->valueList().size();
        // Leaves before the modulo below would divide by zero.
        if (n == 0)
            return;
        v = type->isEnum() ? QVariant(salt % n) : QVariant(type->valueList().at(salt % n));
    } else if (type->type() == QMetaType::Bool) {
        v = !item->value().toBool();
    } else if (type->type() == QMetaType::Double || type->type() == QMetaType::Int) {
        // Ranges without finite limits, or reaching beyond a million, are left alone.
        if (!std::isfinite(type->min()) || !std::isfinite(type->max()) || type->min() < -1e6 ||
            type->max() > 1e6)
            return;
        // The fraction runs from 0 to 6/7, so the value stays inside the range. With -80 to 20 and
        // salt 10 it is 3/7, which gives about -37.14.
        v = type->min() + (type->max() - type->min()) * ((salt % 7) / 7.0);
    } else if (type->type() == QMetaType::QString) {
        // For texts max is the greatest length, so an item with a very short limit keeps its
        // value.
        v = QStringLiteral("t%1").arg(salt);
        if (v.toString().size() > type->max())
            return;
    } else {
        return;
    }
    try {
        item->setValue(v);
    } catch (const IllegalItemData &) {
    }
}

std::unique_ptr<DPreset> readBack(const QByteArray &xml, const DeviceConfigRepo *repo)
{
    // QBuffer works on an array it may write to, hence the copy. It is passed in closed; readXml
    // opens it.
    QByteArray data = xml;
    QBuffer buffer(&data);
    return DPreset::readXml(&buffer, repo);
}

} // namespace

TEST_F(BuiltinPresets, DefaultPresetsFollowTheFamilyRules)
{
    for (const OstTest::TypeFile &t : kBuiltinTypes) {
        std::unique_ptr<DPreset> preset(s_repo->createPreset(t.presetTypeId));
        EXPECT_EQ(preset->presetTypeId(), t.presetTypeId);
        expectFollowsRules(preset->rootItem(), QString::number(t.presetTypeId));
        EXPECT_TRUE(preset->collectFromDescription().isEmpty()) << t.presetTypeId;
        EXPECT_FALSE(preset->description()->hasRoutingMatrix());
    }
}

TEST_F(BuiltinPresets, DefaultXmlReadsBackUnchanged)
{
    for (const OstTest::TypeFile &t : kBuiltinTypes) {
        const QByteArray xml = s_repo->defaultPresetXml(t.presetTypeId);
        EXPECT_TRUE(xml.contains(
            QStringLiteral("<configuration preset-type-id=\"%1\">").arg(t.presetTypeId).toUtf8()));
        EXPECT_FALSE(xml.contains("routing-connection"));
        EXPECT_TRUE(xmllintAccepts(xml)) << t.presetTypeId;
        std::unique_ptr<DPreset> back = readBack(xml, s_repo);
        ASSERT_NE(back, nullptr) << t.presetTypeId;
        EXPECT_EQ(back->presetTypeId(), t.presetTypeId);
        // Writing the preset again and comparing the texts covers the whole tree at once, without
        // knowing what the type contains.
        EXPECT_EQ(back->toXml(), xml) << t.presetTypeId;
    }
}

TEST_F(BuiltinPresets, ChangedPresetsSurviveSaveAndLoad)
{
    QTemporaryDir dir;
    for (const OstTest::TypeFile &t : kBuiltinTypes) {
        std::unique_ptr<DPreset> preset(s_repo->createPreset(t.presetTypeId));
        // The type id is the first salt, so the types do not all start from the same values.
        changeLeaves(preset->deviceItem(), t.presetTypeId);
        const QByteArray xml = preset->toXml();
        // If no leaf had changed, the round trip would only repeat the test of the default XML.
        ASSERT_NE(xml, s_repo->defaultPresetXml(t.presetTypeId)) << t.presetTypeId;
        const QString path = dir.filePath(QStringLiteral("%1.xml").arg(t.presetTypeId));
        preset->saveToFile(path);
        std::unique_ptr<DPreset> back = DPreset::fromFile(path, s_repo);
        ASSERT_NE(back, nullptr) << t.presetTypeId;
        EXPECT_EQ(back->toXml(), xml) << t.presetTypeId;
        EXPECT_TRUE(xmllintAccepts(xml)) << t.presetTypeId;
    }
}

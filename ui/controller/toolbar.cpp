/*
 * Shows a device's name, preset, input, link state and master gain in one row, and turns user
 * actions into calls on the sync manager or the device's preset list syncer. The constructor
 * builds the widgets through Form and ends with setDevice, which fills them and connects most
 * signals. Signals from the sync manager, syncer, device and watcher then refresh the widgets. To
 * keep a refresh from going out as an edit, the input box has its signals blocked and the gain
 * controls share the m_updating flag. m_naming holds the preset actions back while a new preset is
 * being named.
 */
#include "ui/controller/toolbar.h"

#include "core/binary/binaryconverter.h"
#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/filenames.h"
#include "core/preset/firmwareversionnumber.h"
#include "core/preset/inputtype.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/inputselectormodel.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/userpresetnamevalidator.h"
#include "logic/presets/userpresets.h"
#include "ui/editing/selectablepresets.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/ledindicator.h"
#include "ui/kit/lineedit.h"
#include "ui/kit/popupexplicationicon.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>

namespace KyrCon {

namespace {

// The first firmware that keeps user presets.
const Ost::FirmwareVersionNumber kUserPresetFirmware(0, 9, 9, 103);

// Form and the free helpers here are not QObjects with their own tr(), so they look texts up under
// the toolbar's context by hand. The context string has to stay equal to the qualified class name,
// or translations filed under that class are no longer found.
QString toolbarTr(const char *text)
{
    return QCoreApplication::translate("KyrCon::Toolbar", text);
}

// Puts the flag back however the update ends.
class UpdateGuard
{
public:
    explicit UpdateGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    // Writes false, not the value the flag had before. Two guards on the same flag must therefore
    // not nest: the inner one would clear it while the outer update is still running.
    ~UpdateGuard() { m_flag = false; }
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    bool &m_flag;
};

QIcon tableIcon(const char *name)
{
    return GlobalStyleParams::instance()->icon(QLatin1String(name), 1);
}

// Enables the input box as soon as one of the input types in the preset's context is among those a
// user may choose. A missing or unconvertible value yields an empty vector, so the loop finds
// nothing and the box is disabled.
UiPresetConnector::ElementState inputSelectorState(const UiPresetConnector::PresetProxy &proxy)
{
    const QVariant types = proxy.value(Ost::TIAddr{"context", "input-types"});
    for (const Ost::Inputtype type : types.value<QVector<Ost::Inputtype>>())
        if (Tav::userInputTypes.contains(int(type)))
            return UiPresetConnector::Enabled;
    return UiPresetConnector::Disabled;
}

} // namespace

// Holds plain pointers to the widgets, which Qt's parent-child tree under the toolbar owns;
// destroying Form deletes none of them. The pointers are null until build has run, so the
// constructor calls it before anything else touches them.
struct Toolbar::Form
{
    QLineEdit *deviceNameEdit = nullptr;
    QStackedWidget *presetStack = nullptr;
    QComboBox *presetSelector = nullptr;
    OstGui::LineEdit *presetNameEdit = nullptr;
    QPushButton *presetMenuButton = nullptr;
    QComboBox *inputSelector = nullptr;
    LedIndicator *linkIndicator = nullptr;
    PopUpExplicationIcon *cusConWarning = nullptr;
    QPushButton *muteButton = nullptr;
    QDoubleSpinBox *masterGainBox = nullptr;
    QSlider *masterGainSlider = nullptr;

    // Hands the widget or layout back with its own type, so that creating, naming and storing it
    // fit in one expression.
    template<typename W>
    static W *named(W *w, const char *name)
    {
        w->setObjectName(QLatin1String(name));
        return w;
    }

    // Creating the layout with the box as parent also installs it there, and a widget takes only
    // one layout, so call this once per box. The left and right margins stay as the style gives
    // them; the top and bottom are set to 3 and 6 to fit the low bar.
    static QHBoxLayout *innerLayout(QWidget *box, const char *name)
    {
        auto *layout = named(new QHBoxLayout(box), name);
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(m.left(), 3, m.right(), 6);
        return layout;
    }

    // Appends the box to the row at once, so the order of the calls in build is the order of the
    // groups on screen from left to right.
    static QGroupBox *group(QWidget *form, QHBoxLayout *row, const char *name, const char *title,
                            QSizePolicy::Policy horizontal)
    {
        auto *box = named(new QGroupBox(toolbarTr(title), form), name);
        box->setSizePolicy(horizontal, QSizePolicy::Expanding);
        row->addWidget(box);
        return box;
    }

    void build(QWidget *form)
    {
        // A name the creator has already given the toolbar is kept; the default fills in only when
        // there is none.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("KyrCon__Toolbar"));
        form->setWindowTitle(toolbarTr("Form"));
        form->resize(1024, 53);
        form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        form->setMinimumSize(0, 50);
        form->setMaximumSize(16777215, 53);
        auto *row = named(new QHBoxLayout(form), "horizontalLayout_2");
        row->setContentsMargins(0, 0, 0, 0);

        QGroupBox *nameBox = group(form, row, "groupBox", "Device Name", QSizePolicy::Preferred);
        nameBox->setMaximumWidth(337);
        deviceNameEdit = named(new QLineEdit(nameBox), "deviceNameEdit");
        deviceNameEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        deviceNameEdit->setMinimumSize(200, 0);
        deviceNameEdit->setMaximumSize(200, 26);
        deviceNameEdit->setReadOnly(true);
        innerLayout(nameBox, "horizontalLayout_3")->addWidget(deviceNameEdit);

        QGroupBox *presetBox = group(form, row, "groupBox_2", "Preset", QSizePolicy::Fixed);
        presetBox->setMinimumSize(200, 0);
        presetBox->setMaximumWidth(367);
        QHBoxLayout *presetRow = innerLayout(presetBox, "horizontalLayout");
        presetStack = named(new QStackedWidget(presetBox), "presetStack");
        auto *page = named(new QWidget, "page");
        auto *pageLayout = named(new QVBoxLayout(page), "verticalLayout");
        pageLayout->setContentsMargins(0, 0, 0, 0);
        presetSelector = named(new QComboBox(page), "presetSelector");
        presetSelector->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        presetSelector->setMinimumSize(220, 26);
        presetSelector->setMaximumSize(220, 26);
        pageLayout->addWidget(presetSelector);
        auto *page2 = named(new QWidget, "page_2");
        page2->setMaximumHeight(31);
        auto *page2Layout = named(new QVBoxLayout(page2), "verticalLayout_2");
        page2Layout->setContentsMargins(0, 0, 0, 0);
        presetNameEdit = named(new OstGui::LineEdit(page2), "presetNameEdit");
        presetNameEdit->setMaximumHeight(24);
        presetNameEdit->setMaxLength(22);
        page2Layout->addWidget(presetNameEdit);
        // The order matters: the selector page becomes index 0 and the name page index 1, and the
        // methods that begin, finish and cancel naming switch by these numbers. Both pages were
        // created without a parent; adding them hands them to the stack.
        presetStack->addWidget(page);
        presetStack->addWidget(page2);
        presetStack->setCurrentIndex(0);
        presetRow->addWidget(presetStack);
        // The letter is a placeholder: buildPresetMenu clears the text and sets an icon in its
        // place.
        presetMenuButton = named(new QPushButton(QStringLiteral("M"), presetBox), "presetMenuButton");
        presetMenuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        presetMenuButton->setMinimumSize(24, 26);
        presetMenuButton->setMaximumSize(26, 26);
        presetRow->addWidget(presetMenuButton);

        QGroupBox *inputBox = group(form, row, "groupBox_5", "Input", QSizePolicy::Fixed);
        inputBox->setMinimumSize(100, 0);
        inputBox->setMaximumWidth(337);
        inputSelector = named(new QComboBox(inputBox), "inputSelector");
        inputSelector->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        inputSelector->setMinimumSize(120, 0);
        inputSelector->setMaximumSize(120, 26);
        inputSelector->setStyleSheet(QStringLiteral("margin-top: 1px;"));
        innerLayout(inputBox, "horizontalLayout_6")->addWidget(inputSelector);

        QGroupBox *syncBox = group(form, row, "groupBox_3", "Sync State", QSizePolicy::Preferred);
        QHBoxLayout *syncRow = innerLayout(syncBox, "horizontalLayout_4");
        linkIndicator = named(new LedIndicator(syncBox), "linkIndicator");
        linkIndicator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        linkIndicator->setMinimumSize(26, 26);
        syncRow->addWidget(linkIndicator);
        cusConWarning = named(new PopUpExplicationIcon(syncBox), "cusConWarning");
        cusConWarning->setText(QStringLiteral("W"));
        syncRow->addWidget(cusConWarning);

        QGroupBox *gainBox = group(form, row, "groupBox_4", "Master Gain", QSizePolicy::Preferred);
        QHBoxLayout *gainRow = innerLayout(gainBox, "horizontalLayout_5");
        muteButton = named(new QPushButton(gainBox), "muteButton");
        muteButton->setCheckable(true);
        muteButton->setToolTip(toolbarTr("Master Mute"));
        muteButton->setProperty("style", QStringLiteral("mute"));
        // The On images belong to the checked button, and checked means muted. Both states also
        // have a disabled image, so a greyed button still shows whether the device is muted.
        QIcon mute;
        mute.addFile(QStringLiteral(":/speaker"), QSize(), QIcon::Normal, QIcon::Off);
        mute.addFile(QStringLiteral(":/speakermute"), QSize(), QIcon::Normal, QIcon::On);
        mute.addFile(QStringLiteral(":/speaker-disabled"), QSize(), QIcon::Disabled, QIcon::Off);
        mute.addFile(QStringLiteral(":/speakermute-disabled"), QSize(), QIcon::Disabled, QIcon::On);
        muteButton->setIcon(mute);
        gainRow->addWidget(muteButton);
        masterGainBox = named(new QDoubleSpinBox(gainBox), "masterGainBox");
        // Without this the box would report each keystroke, and typing -12.5 would send -1 and -12
        // to the device on the way. Now the value is reported when editing finishes.
        masterGainBox->setKeyboardTracking(false);
        masterGainBox->setDecimals(1);
        masterGainBox->setRange(-80, 20);
        masterGainBox->setSuffix(QStringLiteral(" dB"));
        gainRow->addWidget(masterGainBox);
        masterGainSlider = named(new QSlider(Qt::Horizontal, gainBox), "masterGainSlider");
        masterGainSlider->setFocusPolicy(Qt::WheelFocus);
        // QSlider knows only integers, so it counts tenths of a dB: -800 to 200 stands for the
        // box's -80 to 20 dB. A single step of 10 is 1 dB and a page step of 50 is 5 dB. A change
        // to the box's range has to be made here too.
        masterGainSlider->setRange(-800, 200);
        masterGainSlider->setSingleStep(10);
        masterGainSlider->setPageStep(50);
        gainRow->addWidget(masterGainSlider);
    }
};

// Takes the preset from the sync manager, so the two belong together for the toolbar's whole life.
// The sync manager must not be null, since it is used in the initialiser list already;
// userPresetAction may be null, and the menu then goes without it.
Toolbar::Toolbar(Tav::SyncManagerAmp *syncManager, const Ost::DeviceConfigRepo *repository,
                 Tav::Cus::DeviceWatcher *watcher, QAction *userPresetAction, bool developerMode,
                 QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>()), m_syncManager(syncManager),
      m_preset(syncManager->preset()), m_repository(repository), m_watcher(watcher),
      m_inputModel(new Tav::InputSelectorModel(this)), m_nameValidator(new Tav::UserPresetNameValidator(this)),
      m_userPresetAction(userPresetAction), m_developerMode(developerMode)
{
    const struct
    {
        PresetAction which;
        const char *text;
        const char *icon;
    } actions[] = {{SaveNew, "Save to New User Preset", "plus32"},
                   {Revert, "Revert to this Preset", "download32"},
                   {Overwrite, "Overwrite this User Preset", "upload32"},
                   {Delete, "Delete this User Preset", "minus32"},
                   {Export, "Export Current Preset to File...", nullptr},
                   {Import, "Import Preset from File...", nullptr}};
    // Actions are stored by their enum value, so the order of the table does not matter, but each
    // value needs an entry because later code uses the slots unchecked. They are children of the
    // toolbar, not of the menu, and so outlive a rebuilt menu.
    for (const auto &a : actions) {
        m_actions[a.which] = new QAction(toolbarTr(a.text), this);
        if (a.icon)
            m_actions[a.which]->setIcon(tableIcon(a.icon));
    }

    Form &f = *m_form;
    f.build(this);
    f.cusConWarning->setPixmap(tableIcon("warning32").pixmap(OstGui::dpiScaledSize(QSize(24, 24)),
                                                             QIcon::Normal, QIcon::Off));
    // Replaces the minimum of 50 and maximum of 53 set in build by one height scaled to the
    // screen's DPI.
    setFixedHeight(OstGui::dpiScaled(53));
    f.linkIndicator->setFixedSize(OstGui::dpiScaledSize(QSize(26, 26)));
    f.linkIndicator->setLedSize(OstGui::dpiScaledSize(QSize(24, 24)));

    connect(syncManager, &Tav::SyncManagerAmp::userInputChanged, this,
            [this](Ost::UserInputType input) { showUserInput(int(input)); });
    connect(watcher, &Tav::Cus::DeviceWatcher::cusConDefinitionsChanged, this, &Toolbar::updateCusConWarning);
    connect(watcher, &Tav::Cus::DeviceWatcher::cusConValueStateChanged, this, &Toolbar::updateCusConWarning);

    f.presetNameEdit->setValidator(m_nameValidator);
    OstGui::watchValidity(f.presetNameEdit);

    f.inputSelector->setModel(m_inputModel);
    auto *inputConnector = new UiPresetConnector(m_preset);
    // The connector is given only the preset, so its end is tied to the toolbar's here.
    connect(this, &QObject::destroyed, inputConnector, &QObject::deleteLater);
    inputConnector->setElementStateFunction(f.inputSelector, inputSelectorState);
    connect(f.inputSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Toolbar::selectInput);

    // Has to come last: it uses the actions, the built form, the name validator and the input
    // model set up above.
    setDevice(syncManager->device());
}

// Defaulted here, where Form is a complete type, because the unique_ptr to it needs that to delete
// it.
Toolbar::~Toolbar() = default;

// Fills the widgets for the device and connects them. The selector is filled before its index
// signal is connected, so this first filling cannot reach switchPreset and recall a preset.
// m_device is set first because the helpers called next read it.
void Toolbar::setDevice(Ost::Device *device)
{
    Form &f = *m_form;
    m_device = device;
    Ost::PresetListSyncer *syncer = device->presetListSyncer();
    m_nameValidator->setPresetList(syncer);

    buildPresetMenu();
    fillPresetSelector();
    updateCusConWarning();

    // The device may have no preset list syncer. Its two signals are then left out, and
    // updatePresetActions keeps all preset actions disabled.
    if (syncer) {
        connect(syncer, &Ost::PresetListSyncer::activePresetReferenceChanged, this, [this] {
            fillPresetSelector();
            updatePresetActions();
        });
        connect(syncer, &Ost::PresetListSyncer::retrievedPresetList, this, &Toolbar::fillPresetSelector);
    }
    connect(device, &Ost::Device::deviceDataChanged, this, [this](Ost::Device *d) {
        m_form->deviceNameEdit->setText(d->name());
        showUserInput(Tav::deviceInputTypeId(d));
    });
    connect(f.presetSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Toolbar::switchPreset);
    // The slider never sends anything itself. It sets the box, and the box's own signal does the
    // sending, so both controls share one path: slider -125 becomes -12.5 dB in the box, which
    // then calls sendMasterGain.
    connect(f.masterGainSlider, &QSlider::valueChanged, this,
            [this](int v) { m_form->masterGainBox->setValue(v / 10.0); });
    connect(f.masterGainBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        {
            // The box moves the slider in turn, and without the blocker the slider would answer by
            // setting the box again. The value is already rounded to one decimal, so -12.5 becomes
            // -125.
            const QSignalBlocker blocker(m_form->masterGainSlider);
            m_form->masterGainSlider->setValue(int(std::trunc(x * 10)));
        }
        sendMasterGain();
    });
    connect(f.muteButton, &QPushButton::toggled, this, &Toolbar::sendMasterGain);

    {
        // The gain and mute signals are connected by now, so showing the sync manager's values
        // would send them straight back without the guard. The slider still follows, because the
        // box's handler moves it before sendMasterGain sees the flag.
        const UpdateGuard guard(m_updating);
        f.masterGainBox->setValue(m_syncManager->masterGain());
        f.muteButton->setChecked(m_syncManager->mute());
    }

    // The state decides both the indicator and which preset actions are allowed, so both are
    // refreshed. Falling out of sync also refills the selector.
    connect(m_syncManager, &Tav::AbstractSyncManager::linkStateChanged, this, [this] {
        updateSyncState();
        updatePresetActions();
        if (m_syncManager->linkState() == Tav::AbstractSyncManager::OutOfSync)
            fillPresetSelector();
    });
    connect(m_syncManager, &Tav::SyncManagerAmp::masterGainChanged, this, &Toolbar::showMasterGain);

    connect(m_actions[SaveNew], &QAction::triggered, this, &Toolbar::beginNewUserPreset);
    connect(m_actions[Revert], &QAction::triggered, this, &Toolbar::revertPreset);
    connect(m_actions[Overwrite], &QAction::triggered, m_syncManager,
            [this] { m_syncManager->storeToActivePreset(); });
    connect(m_actions[Delete], &QAction::triggered, this, &Toolbar::deleteActiveUserPreset);
    connect(m_actions[Export], &QAction::triggered, this, &Toolbar::exportUserPreset);
    connect(m_actions[Import], &QAction::triggered, this, &Toolbar::importUserPreset);
    connect(f.presetNameEdit, &QLineEdit::editingFinished, this, &Toolbar::finishNewUserPreset);
    connect(f.presetNameEdit, &OstGui::LineEdit::editingCancelled, this, &Toolbar::cancelNewUserPreset);

    f.deviceNameEdit->setText(device->name());
    showUserInput(Tav::deviceInputTypeId(device));
    updatePresetActions();
}

// Can be called again: the old menu is deleted first. The actions survive that, since a menu does
// not own actions that were created elsewhere and added to it.
void Toolbar::buildPresetMenu()
{
    Form &f = *m_form;
    f.presetMenuButton->setIcon(GlobalStyleParams::instance()->icon(QStringLiteral("gear32"), 0));
    f.presetMenuButton->setText(QString());
    delete m_presetMenu;
    m_presetMenu = new QMenu(this);
    m_presetMenu->addAction(m_actions[SaveNew]);
    m_presetMenu->addAction(m_actions[Revert]);
    m_presetMenu->addAction(m_actions[Overwrite]);
    m_presetMenu->addAction(m_actions[Delete]);
    m_presetMenu->addSeparator();
    m_presetMenu->addAction(m_actions[Export]);
    m_presetMenu->addAction(m_actions[Import]);
    m_presetMenu->addSeparator();
    if (m_userPresetAction)
        m_presetMenu->addAction(m_userPresetAction);
    f.presetMenuButton->setMenu(m_presetMenu);
}

void Toolbar::fillPresetSelector()
{
    fillPresetComboBox(m_device, m_form->presetSelector);
}

// Runs after the box has already moved to the new entry. With unsaved changes the user must agree
// to lose them; otherwise the selector is refilled and nothing is recalled. Without changes, or
// after consent, revertPreset recalls the entry now selected.
void Toolbar::switchPreset()
{
    Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    if (syncer && syncer->isDirty()) {
        QMessageBox box(QMessageBox::Question, toolbarTr("Discard Changes to Current Preseet?"),
                        toolbarTr("Switching Preset will irrevocably discard the unsaved changes made to the "
                                  "current preset."),
                        QMessageBox::NoButton, this);
        QAbstractButton *discard = box.addButton(QMessageBox::Discard);
        discard->setText(toolbarTr("Switch Preset and Discard Changes"));
        box.addButton(QMessageBox::Cancel);
        OstGui::userDialogs().exec(&box);
        // Comparing with the discard button makes every other way out, such as Cancel or closing
        // the box, count as a refusal.
        if (box.clickedButton() != discard) {
            fillPresetSelector();
            return;
        }
    }
    revertPreset();
}

// Recalls whatever the selector shows, which is why it serves both the Revert action and a switch
// to another preset. An empty selection has no index as its data and is ignored.
void Toolbar::revertPreset()
{
    const QVariant data = m_form->presetSelector->currentData(Qt::UserRole);
    if (!data.canConvert<Ost::PresetInfoList::Index>())
        return;
    m_syncManager->recallPreset(data.value<Ost::PresetInfoList::Index>());
}

void Toolbar::beginNewUserPreset()
{
    Form &f = *m_form;
    // Set before updatePresetActions, which reads it and disables all the actions until naming is
    // finished or cancelled. The name page is brought up before the edit takes the focus.
    m_naming = true;
    f.presetStack->setCurrentIndex(1);
    updatePresetActions();
    f.presetNameEdit->setText(m_syncManager->newUserPresetName());
    f.presetNameEdit->setFocus(Qt::OtherFocusReason);
    f.presetNameEdit->selectAll();
}

void Toolbar::finishNewUserPreset()
{
    // QLineEdit can report the end of editing twice, once for Return and again when it loses focus
    // as its page is hidden. Clearing the flag before switching the page makes the second report
    // return here, so the preset is uploaded once.
    if (!m_naming)
        return;
    m_naming = false;
    m_form->presetStack->setCurrentIndex(0);
    updatePresetActions();
    m_syncManager->uploadPreset(m_form->presetNameEdit->text());
}

void Toolbar::cancelNewUserPreset()
{
    // Cleared before the page changes, because hiding the edit takes its focus and may report the
    // end of editing; finishNewUserPreset would then upload the cancelled name.
    m_naming = false;
    m_form->presetStack->setCurrentIndex(0);
    updatePresetActions();
}

void Toolbar::deleteActiveUserPreset()
{
    Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    // With no syncer or no active preset there is nothing to delete, and the index below must not
    // be dereferenced.
    if (!syncer || !syncer->activeIndex())
        return;
    syncer->deletePreset(*syncer->activeIndex(), false, Ost::PresetListSyncer::AllComponents);
}

bool Toolbar::userPresetsSupported() const
{
    return m_device->firmwareVersion() >= kUserPresetFirmware;
}

// Call this after a change to the link state, the active preset or m_naming. The actions are
// enabled one by one only when the link is in sync, no name is being typed, the firmware supports
// user presets and there is a syncer; otherwise all are disabled, even Export.
void Toolbar::updatePresetActions()
{
    Form &f = *m_form;
    const bool supported = userPresetsSupported();
    f.presetMenuButton->setEnabled(supported);
    f.presetMenuButton->setToolTip(supported ? QString()
                                             : toolbarTr("Firmware on Device doesn't support User Presets"));
    Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    if (m_syncManager->linkState() == Tav::AbstractSyncManager::InSync && !m_naming && supported && syncer) {
        const bool room = syncer->presetList().reportedMinimum() != 0;
        const bool dirty = syncer->isDirty();
        const bool userPreset = syncer->activeIndex() && syncer->activeIndex()->up != 0;
        m_actions[SaveNew]->setEnabled(room);
        m_actions[Import]->setEnabled(room);
        m_actions[Revert]->setEnabled(dirty);
        m_actions[Delete]->setEnabled(userPreset);
        // Needs both: changes worth storing and a user preset to store them in. A changed base
        // preset can thus be reverted or saved as new, but not overwritten.
        m_actions[Overwrite]->setEnabled(dirty && userPreset);
        m_actions[Export]->setEnabled(true);
        return;
    }
    for (QAction *action : m_actions)
        action->setEnabled(false);
}

void Toolbar::updateSyncState()
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    LedIndicator *led = m_form->linkIndicator;
    switch (m_syncManager->linkState()) {
    case Tav::AbstractSyncManager::InSync:
        led->setSteadyBrush(style->linkIndicatorInSync());
        led->setToolTip(QStringLiteral("In Sync"));
        break;
    case Tav::AbstractSyncManager::Syncing:
        led->setSteadyBrush(style->linkIndicatorSyncing());
        led->setToolTip(QStringLiteral("Synchronizing..."));
        break;
    // An unreadable device looks the same as one out of sync; the indicator does not tell them
    // apart.
    case Tav::AbstractSyncManager::OutOfSync:
    case Tav::AbstractSyncManager::Unreadable:
        led->setSteadyBrush(style->linkIndicatorOutOfSync());
        led->setToolTip(QStringLiteral("Out of Sync"));
        break;
    }
}

// Only the Broken state shows the icon. The explanation is set anew each time, so it carries the
// device's current name.
void Toolbar::updateCusConWarning()
{
    PopUpExplicationIcon *warning = m_form->cusConWarning;
    switch (m_watcher->state()) {
    case Tav::Cus::DeviceWatcher::NoCusCons:
    case Tav::Cus::DeviceWatcher::InSync:
    case Tav::Cus::DeviceWatcher::Syncing:
        warning->hide();
        break;
    case Tav::Cus::DeviceWatcher::Broken:
        warning->setExplanation(toolbarTr("Custom Controllers on \"%1\" could not be read out.\nIts state may "
                                          "be displayed incorrectly.")
                                    .arg(m_device->name()));
        warning->show();
        break;
    }
}

void Toolbar::showUserInput(int inputId)
{
    QComboBox *box = m_form->inputSelector;
    // Showing the device's input must not count as a choice by the user: unblocked, the index
    // change would call selectInput and submit the input back to the device.
    const QSignalBlocker blocker(box);
    // The model gets the device's input kinds first, so that findData searches the current
    // entries. The mask reduces the id to the one byte selectInput sends, so 0x0102 is looked up
    // as 2. An id that is not offered gives -1 and leaves the box without a selection.
    m_inputModel->setInputKinds(Tav::deviceInputKinds(m_device->deviceData()));
    box->setCurrentIndex(box->findData(inputId & 0xFF, Qt::UserRole));
}

void Toolbar::selectInput()
{
    const int input = m_form->inputSelector->currentData(Qt::UserRole).toInt();
    qDebug().noquote() << "Setting input" << Tav::inputTypeName(input) << "...";
    m_syncManager->submitDeviceInfo(Tav::AbstractSyncManager::DeviceInfo(quint8(input)));
}

// Sends gain and mute together, whichever of them changed, and does nothing while m_updating says
// the controls are just being filled.
void Toolbar::sendMasterGain()
{
    if (m_updating)
        return;
    m_syncManager->setMasterGain(m_form->masterGainBox->value(), m_form->muteButton->isChecked());
}

void Toolbar::showMasterGain(double gain, bool mute)
{
    // Without the guard, setting the gain would send it at once with the old mute state, before
    // the next line updates the button. It also keeps a gain outside -80 to 20 dB, which the box
    // cuts to its limit, from being sent back in its cut form.
    const UpdateGuard guard(m_updating);
    m_form->masterGainBox->setValue(gain);
    m_form->muteButton->setChecked(mute);
}

namespace {

const char *const kUserPresetPathKey = "userPresetPath";
constexpr int UserPresetType = 6501;

// Falls back to the user's documents folder until an export has stored a path. Export and import
// both start from here.
QString startPath()
{
    return QSettings()
        .value(QLatin1String(kUserPresetPathKey),
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

} // namespace

void Toolbar::exportUserPreset()
{
    Form &f = *m_form;
    Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    // A changed preset no longer matches the name in the selector, so it is called after the
    // device instead. The same name goes into the suggested path and into the exported preset.
    const QString name = syncer && syncer->isDirty()
                             ? Tav::sanitizedPresetName(toolbarTr("Export from %1").arg(f.deviceNameEdit->text()))
                             : f.presetSelector->currentText();
    const QString suggested = Ost::composeSafeFilePath(startPath(), name, QStringLiteral("rux"));
    const QString filter = m_developerMode
                               ? toolbarTr("User Presets (*.%1);;Binary for Debugging (*.bin)").arg(QLatin1String("rux"))
                               : toolbarTr("User Presets (*.%1)").arg(QLatin1String("rux"));
    const QString path = getSaveFileNameWithSuffix(this, toolbarTr("Export User Preset..."), suggested, filter);
    if (path.isEmpty())
        return;
    // The new name is written to a clone, so the live preset keeps its own.
    const std::unique_ptr<Ost::DPreset> copy(m_preset->clone());
    copy->setValuesAt({Ost::TIAddr{"device", "name"}}, name);
    bool written = false;
    try {
        // The ending of the path picks the format, not the filter chosen in the dialog. The binary
        // form needs the repository; without one, written stays false and the error below is
        // shown, just as after an exception.
        if (path.endsWith(QLatin1String(".bin"))) {
            written = m_repository && Ost::makeBinaryConverter(m_repository)->exportPresetToFile(*copy, path);
        } else {
            copy->saveToFile(path);
            written = true;
        }
    } catch (const Ost::Exception &e) {
        qWarning().noquote() << "Exporting the preset to" << path << "failed:" << e.what();
    }
    if (!written) {
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, toolbarTr("Error Exporting Preset"),
                                         toolbarTr("The preset could not be exported to %1.").arg(path),
                                         QMessageBox::Ok);
        return;
    }
    // Reached only after a successful export, so a cancelled or failed one leaves the remembered
    // path alone. Importing does not change it.
    OstGui::storeSetting(QLatin1String(kUserPresetPathKey), path);
    OstGui::reportExported(this, toolbarTr("Preset Exported"),
                           toolbarTr("The preset was written to \"%1\".").arg(path));
}

// Checks the file in steps and passes it on only if it can be read, is of the supported type and
// builds on a base preset the device has. A failed step reports its reason and leaves the device's
// preset untouched.
void Toolbar::importUserPreset()
{
    const QString path = OstGui::userDialogs().openFileName(this, toolbarTr("Import User Preset..."), startPath(),
                                                            toolbarTr("User Presets (*.rux)"));
    if (path.isEmpty())
        return;
    QString refusal;
    std::unique_ptr<Ost::DPreset> preset = Ost::DPreset::fromFile(path, m_repository, &refusal);
    if (!preset) {
        // The refusal is placed after "it", so it has to read as the rest of that sentence.
        // Passing both texts in one arg call keeps a %2 within the path from being taken for the
        // second placeholder.
        showImportError(refusal.isEmpty()
                            ? toolbarTr("The preset file %1 could not be read.").arg(path)
                            : toolbarTr("The preset file %1 could not be read: it %2.").arg(path, refusal));
        return;
    }
    const QString name = Ost::presetDeviceName(*preset);
    if (preset->presetTypeId() != UserPresetType) {
        showImportError(toolbarTr("The preset \"%1\" is not of a supported type.").arg(name));
        return;
    }
    const Ost::PresetInfoList::Index base = Tav::basePresetIndex(*preset);
    const QString baseName = preset->value(Ost::TIAddr{"device", "base", "name"}).toString();
    Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    const QString deviceBaseName = syncer ? syncer->presetList().nameOf(base) : QString();
    // The base preset must have the same name at the same index on the device. The test for an
    // empty name comes first because a missing syncer gives an empty name, which would otherwise
    // match a file that names no base.
    if (!deviceBaseName.isEmpty() && baseName == deviceBaseName) {
        // Release gives up ownership, so the preset belongs to the sync manager from here on and
        // must not be used afterwards.
        m_syncManager->importUserPreset(preset.release());
        return;
    }
    qDebug().noquote() << path << "refers to" << baseName << base.index << "," << m_device->name() << "has"
                       << deviceBaseName << "at this index";
    showImportError(toolbarTr("The preset \"%1\" refers to a base preset that is not found on the device \"%2\".")
                        .arg(name, m_device->name()));
}

void Toolbar::showImportError(const QString &text)
{
    OstGui::userDialogs().messageBox(QMessageBox::Critical, this, toolbarTr("Error Importing Preset"), text,
                                     QMessageBox::Ok);
}

} // namespace KyrCon

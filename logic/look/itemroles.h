#pragma once

// The item-data roles through which models steer the widget kit's delegates; the numbers are shared with
// every model. 524 upwards are free for the models' own use.
namespace OstGui {

enum ItemDataRole
{
    EditorTypeRole = 512,   // text: "valuelist", "listmodel", "scalar", "button", "menu" or empty
    EditorListRole = 513,   // entry texts, an item model (QObject *) or the menu's actions
    EditorValuesRole = 514, // "valuelist": the value of each entry, in the order of the texts
    ActionRole = 515,       // "button": the action (QAction *), may be absent
    ProgressRole = 516,     // double 0..1; negative: no bar
    RowActionsRole = 517,   // QList<QAction *>: the actions of one row, for its context menu
    MinimumRole = 518,      // "scalar"
    MaximumRole = 519,      // "scalar"
    ResolutionRole = 520,   // "scalar": smallest meaningful step
    SuffixRole = 521,       // "scalar": unit suffix
    AlertRole = 522,        // bool: the row is in an alert state
    GridLinesRole = 523,    // bool: border lines around the cell
};

} // namespace OstGui

#pragma once

// Data roles of the tables over preset-tree items (AbstractTreeTableModel and its EQ and filter models). The EQ
// plot reads any model that answers them, so they live with the plots.

#include <Qt>

enum TreeTableRole
{
    BinaryValueRole = Qt::UserRole, // an item with a value list: its binary value (enum: the list index)
    CellKindRole,                   // "valuelist", "button", "int", "scalar", "string" or "unknown"
    ButtonKindRole,                 // "checkbox", or "remove" for a row's remove button
    MinimumRole,                    // recommended range of the cell's address
    MaximumRole,
    ResolutionRole,                 // 1 / the item type's transform factor
    SuffixRole,                     // " " + unit
    ValueTextsRole,                 // the value-list texts (QStringList)
    ValueDataRole,                  // item data of the value-list entries
    RawValueRole,                   // the value as stored
    RowRole,
    HighlightedRole,
    SampleRateRole                  // the preset's sample rate, Hz
};

static_assert(SampleRateRole == Qt::UserRole + 12, "roles are stored by number in views");

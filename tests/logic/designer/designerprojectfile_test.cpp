/*
 * Checks that a path counts as a designer project by the text after the last dot of its file name,
 * in any case: "show.tar.kyrp" passes, while "/home/u.kyrp/show" and a bare "kyrp" do not.
 */
#include "logic/designer/designerprojectfile.h"

#include <gtest/gtest.h>

TEST(IsDesignerProjectFileName, TheLastSuffixOfTheFileNameInAnyCase)
{
    const struct
    {
        const char *path;
        bool designer;
    } cases[] = {
        {"/home/u/show.kyrp", true},
        {"/home/u/show.KYRP", true},
        {"show.KyRp", true},
        {"/home/u/show.tar.kyrp", true},
        {"/home/u/show.kyrp.bak", false},
        {"/home/u/show.txt", false},
        {"/home/u/show.kyr", false},
        {"/home/u/show.kyrpx", false},
        {"/home/u.kyrp/show", false},
        {"/home/u/kyrp", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::isDesignerProjectFileName(QString::fromUtf8(c.path)), c.designer) << c.path;
}

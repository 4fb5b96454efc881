// A main window built and shown once for a whole suite (on the offscreen screen), as a user first
// finds it. Each suite that derives from it gets its own window; a suite that declares
// a public `static void PrepareForm(TCorvaForm&)` has it called before the window is shown.
#pragma once

#include "ui/main/corva_form.h"

#include <QApplication>

#include <gtest/gtest.h>

template <class Suite>
class ShownFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        form_ = new TCorvaForm;
        Suite::PrepareForm(*form_);
        form_->Show();
        QApplication::processEvents();
    }
    static void TearDownTestSuite()
    {
        delete form_;
        form_ = nullptr;
    }
    static TCorvaForm& Form() { return *form_; }
    static void PrepareForm(TCorvaForm&) {}

private:
    static inline TCorvaForm* form_ = nullptr;
};

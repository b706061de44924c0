// One QApplication for the whole test program, made before the first test
// and gone after the last, with the platform's messages on its event loop.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "platform_qt/qt_message_backend.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    application_ = std::make_unique<QApplication>(argc_, argv_);
    platform_qt::InstallQtMessageBackend();
  }
  void TearDown() override {
    platform_qt::RemoveQtMessageBackend();
    application_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "views_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

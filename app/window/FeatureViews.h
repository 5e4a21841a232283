// The eight feature views of the main window, created in the delegate's order. A view whose
// feature has no window yet is an empty page with its title.
#pragma once

#include <memory>

#include "ViewController.h"

class AppDelegateAccess;

std::unique_ptr<QLXViewController> CreateFeatureView(int tag, AppDelegateAccess& app);

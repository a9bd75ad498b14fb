#pragma once
// The building blocks that the window, its pages and its start-up use: images, owner-drawn
// buttons and progress bars, page fonts, the HTML window, the rich-text sink and the splash
// screen.
#include "gui/ImageLoader.h"
#include "gui/ImageScaling.h"
#include "gui/RTFCallback.h"
#include "gui/ScreenScale.h"
#include "gui/controls/CustomHtmlWindow.h"
#include "gui/controls/DialogButtons.h"
#include "gui/controls/PageFont.h"
#include "gui/controls/ProgressBars.h"
#include "gui/controls/SplashScreen.h"
#include "gui/controls/TitleBarButtons.h"

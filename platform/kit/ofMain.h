#pragma once
// The application kit: everything the two programs call in it.

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"
#include "ofEvents.h"
#if __has_include("ofConstants.h")
#include "ofConstants.h"
#endif
#if __has_include("ofAppRunner.h")
#include "ofAppRunner.h"
#endif
#if __has_include("ofAppNoWindow.h")
#include "ofAppNoWindow.h"
#endif
#if __has_include("ofLog.h")
#include "ofLog.h"
#endif
#if __has_include("ofUtils.h")
#include "ofUtils.h"
#endif
#if __has_include("ofFileUtils.h")
#include "ofFileUtils.h"
#endif
#if __has_include("ofURLFileLoader.h")
#include "ofURLFileLoader.h"
#endif
#if __has_include("ofColor.h")
#include "ofColor.h"
#endif
#if __has_include("ofRectangle.h")
#include "ofRectangle.h"
#endif
#if __has_include("ofGraphics.h")
#include "ofGraphics.h"
#endif
#if __has_include("ofImage.h")
#include "ofImage.h"
#endif
#if __has_include("ofTrueTypeFont.h")
#include "ofTrueTypeFont.h"
#endif
#if __has_include("ofAppGLFWWindow.h")
#include "ofAppGLFWWindow.h"
#endif

// SpiderMonkey's own API doing what the layer's calls do, for bench/engine
// to weigh the layer against. Each works on values made through the layer,
// in the realm of the object it is given; each loop returns false if a call
// failed (the failure is cleared).
#pragma once

#include "v8.h"

// Defines `name` on `target`: a bare JSNative that does nothing.
bool DefineBareNative(v8::Local<v8::Object> target, const char* name);
// Defines `name` on `target`: the least any layer over JSNative can do, a
// record read from the function's reserved slot and one indirect call.
bool DefineFloorNative(v8::Local<v8::Object> target, const char* name);

// `count` times JS_GetProperty(object, name).
bool BareGetLoop(v8::Local<v8::Object> object, const char* name, int count);
// `count` times JS_SetProperty(object, name, value).
bool BareSetLoop(v8::Local<v8::Object> object, const char* name, int value,
                 int count);
// `count` times JS_DefineProperty(object, name, value, enumerable).
bool BareDefineLoop(v8::Local<v8::Object> object, const char* name, int value,
                    int count);
// `count` times an own descriptor read, made into a descriptor object.
bool BareDescriptorLoop(v8::Local<v8::Object> object, const char* name,
                        int count);
// `count` plain objects made in the realm of `where`.
bool BareNewObjectLoop(v8::Local<v8::Object> where, int count);
// `count` calls of `fn` with the undefined receiver and one integer.
bool BareCallLoop(v8::Local<v8::Function> fn, int argument, int count);

/*
 * Builds the JavaScript that native code runs in a page. bridge_script defines window.__QV__,
 * whose methods post messages through call() and turn the answering envelope into a resolved or
 * rejected promise. dispatch_script carries an event the other way, into the handlers that
 * listen() stored in the page. listen() stores its handler before it posts event:listen, so an
 * event that arrives before the answer is not lost, and it removes the handler again if the call
 * is refused.
 */
#include "platform/desktop/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace qv::platform::desktop {

namespace {

// Every call posts one JSON message to webkit.messageHandlers.qv (kBridgeHandler) and receives
// one JSON text: {"ok", "value"|"error"}. Messages carry the window's token, which only this
// script (in the top frame) holds.
// Shell operations are named by their permission ("window:set_size").
constexpr const char* kScript = R"JS(
(function (label, token) {
  'use strict';
  if (window.__QV__) return;
  var channel = window.webkit.messageHandlers.qv;
  function call(message) {
    message.token = token;
    return channel.postMessage(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function op(name, args) { return call({ kind: 'op', op: name, args: args || {} }); }

  var listeners = new Map();
  var nextListener = 1;
  function listen(event, handler) {
    var name = String(event);
    var id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    var forEvent = listeners.get(name);
    forEvent.set(id, handler);
    return op('event:listen', { event: name }).then(function () {
      var active = true;
      return function unlisten() {
        if (!active) return Promise.resolve(null);
        active = false;
        forEvent.delete(id);
        return op('event:unlisten', { event: name });
      };
    }, function (error) {
      forEvent.delete(id);
      throw error;
    });
  }
  function dispatch(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach(function (handler) {
      try { handler({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }

  Object.defineProperty(window, '__QV__', {
    value: Object.freeze({
      label: label,
      invoke: function (cmd, args) {
        return call({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args });
      },
      listen: listen,
      openUrl: function (url) { return op('shell:open', { url: String(url) }); },
      app: Object.freeze({
        name: function () { return op('app:name'); },
        version: function () { return op('app:version'); },
      }),
      window: Object.freeze({
        label: label,
        setSize: function (width, height) { return op('window:set_size', { width: width, height: height }); },
        center: function () { return op('window:center'); },
        currentMonitor: function () { return op('window:current_monitor'); },
        innerSize: function () { return op('window:inner_size'); },
        show: function () { return op('window:show'); },
        hide: function () { return op('window:hide'); },
        setFocus: function () { return op('window:set_focus'); },
        setAlwaysOnTop: function (onTop) { return op('window:set_always_on_top', { alwaysOnTop: !!onTop }); },
        startDragging: function () { return op('window:start_dragging'); },
        allWindows: function () { return op('window:get_all_windows'); },
        showWindow: function (target) { return op('window:show', { label: String(target) }); },
        focusWindow: function (target) { return op('window:set_focus', { label: String(target) }); },
      }),
      _dispatch: dispatch,
    }),
  });
})
)JS";

}  // namespace

// kScript is a function expression in parentheses, so the argument list appended here calls it at
// once. The token stays a parameter of that function and is not a member of window.__QV__. A
// second run in the same document returns immediately and keeps the listeners already stored.
std::string bridge_script(std::string_view label, std::string_view token) {
  // dump() writes a quoted and escaped literal, so a label a"b arrives as "a\"b" and cannot end
  // the string early. Both values must be valid UTF-8, because dump() throws otherwise.
  return std::string(kScript) + "(" + nlohmann::json(std::string(label)).dump() + ", " +
         nlohmann::json(std::string(token)).dump() + ");\n";
}

// The payload is pasted in as a JavaScript expression and must be valid JSON: event tick with
// {"n":1} gives _dispatch("tick", {"n":1}). The leading test makes the script do nothing where the
// bridge is not defined. _dispatch walks a copy of the handlers, so one may unlisten while it
// runs, and an exception in one does not stop the rest.
std::string dispatch_script(std::string_view event, const std::string& payload_json) {
  return "window.__QV__ && window.__QV__._dispatch(" + nlohmann::json(std::string(event)).dump() + ", " +
         payload_json + ");";
}

}  // namespace qv::platform::desktop

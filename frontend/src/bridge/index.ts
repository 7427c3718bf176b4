// The 24 bridge namespaces that views call instead of the raw channel, built
// once per page and installed as non-enumerable, configurable properties of
// the page's global object (`window.database.fetchMeetings()` and so on).
//
//   const bridge = installBridge(installChannel());
//   const stop = window.settings.onChange((settings) => apply(settings));
import type { Channel } from '../ipc/transport';
import { createBridgeCore, type BridgeCore } from './core';
import { databaseNamespace } from './database';
import { engineNamespace } from './engine';
import { agentNamespace } from './agent';
import { playbackNamespace } from './playback';
import { settingsNamespace } from './settings';
import {
  appNamespace,
  audioNamespace,
  calendarNamespace,
  callAppsNamespace,
  dictationNamespace,
  feedbackNamespace,
  fileExportNamespace,
  hotkeyNamespace,
  linksNamespace,
  liveCallNamespace,
  llmNamespace,
  mcpNamespace,
  notificationsNamespace,
  permissionsNamespace,
  syncNamespace,
  themeNamespace,
  updaterNamespace,
  webhookNamespace,
  windowControlsNamespace,
} from './namespaces';

export type { BridgeCore, Listener, ReadyListener, Unlisten } from './core';
export type { ActionPointChange } from './database';
export type { Id } from './engine';
export { mediaFileUrl } from './media';

export interface BridgeOptions {
  /** The wall clock the playback token counter starts from. */
  now?: () => number;
}

export function createBridge(core: BridgeCore, options: BridgeOptions = {}) {
  return {
    engine: engineNamespace(core),
    database: databaseNamespace(core),
    settings: settingsNamespace(core),
    theme: themeNamespace(core),
    llm: llmNamespace(core),
    permissions: permissionsNamespace(core),
    updater: updaterNamespace(core),
    app: appNamespace(core),
    fileExport: fileExportNamespace(core),
    notifications: notificationsNamespace(core),
    audio: audioNamespace(core),
    playback: playbackNamespace(core, options.now),
    webhook: webhookNamespace(core),
    feedback: feedbackNamespace(core),
    callApps: callAppsNamespace(core),
    hotkey: hotkeyNamespace(core),
    dictation: dictationNamespace(core),
    calendar: calendarNamespace(core),
    mcp: mcpNamespace(core),
    sync: syncNamespace(core),
    liveCall: liveCallNamespace(core),
    agent: agentNamespace(core),
    links: linksNamespace(core),
    windowControls: windowControlsNamespace(core),
  };
}

export type Bridge = ReturnType<typeof createBridge>;
export type BridgeNamespace = keyof Bridge;

declare global {
  // The namespaces on the page's global object; absent in the preview page.
  interface Window {
    engine: Bridge['engine'];
    database: Bridge['database'];
    settings: Bridge['settings'];
    theme: Bridge['theme'];
    llm: Bridge['llm'];
    permissions: Bridge['permissions'];
    updater: Bridge['updater'];
    app: Bridge['app'];
    fileExport: Bridge['fileExport'];
    notifications: Bridge['notifications'];
    audio: Bridge['audio'];
    playback: Bridge['playback'];
    webhook: Bridge['webhook'];
    feedback: Bridge['feedback'];
    callApps: Bridge['callApps'];
    hotkey: Bridge['hotkey'];
    dictation: Bridge['dictation'];
    calendar: Bridge['calendar'];
    mcp: Bridge['mcp'];
    sync: Bridge['sync'];
    liveCall: Bridge['liveCall'];
    agent: Bridge['agent'];
    links: Bridge['links'];
    windowControls: Bridge['windowControls'];
  }
}

interface Installed {
  __vormaBridge?: { core: BridgeCore; bridge: Bridge };
}

/** Builds the namespaces over `channel` and installs them on `win`; a second call returns the first. */
export function installBridge(
  channel: Channel,
  win: Window = window,
  options: BridgeOptions = {},
): { core: BridgeCore; bridge: Bridge } {
  const holder = win as unknown as Installed;
  if (holder.__vormaBridge) return holder.__vormaBridge;
  const core = createBridgeCore(channel);
  const bridge = createBridge(core, options);
  for (const [name, namespace] of Object.entries(bridge)) {
    Object.defineProperty(win, name, {
      value: Object.freeze(namespace),
      enumerable: false,
      configurable: true,
      writable: false,
    });
  }
  const installed = { core, bridge };
  Object.defineProperty(win, '__vormaBridge', {
    value: installed,
    enumerable: false,
    configurable: true,
    writable: false,
  });
  return installed;
}

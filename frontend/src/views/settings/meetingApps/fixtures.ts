// A call-app model as `call_apps_list` answers it, for the tab's tests.
export const callAppsAnswer = (over: Record<string, unknown> = {}) => ({
  apps: [{ key: 'u1', name: 'Jitsi', browser: false, behaviour: 'record', ids: [{ id: 'jitsi-meet', name: 'jitsi-meet', wider: null }] }],
  builtIn: [
    {
      key: 'zoom',
      name: 'Zoom',
      browser: false,
      behaviour: 'ask',
      ignored: false,
      example: null,
      ids: [
        { id: 'zoom', name: 'Zoom', platform: 'linux', state: { kind: 'own' }, wider: null },
        { id: 'zoom.exe', name: 'Zoom', platform: 'windows', state: { kind: 'own' }, wider: null },
        { id: 'us.zoom.xos', name: 'Zoom', platform: 'macos', state: { kind: 'own' }, wider: null },
        { id: 'zoomwebview', name: 'zoomwebview', platform: 'linux', state: { kind: 'added' }, wider: null },
      ],
    },
    {
      key: 'teams',
      name: 'Microsoft Teams',
      browser: false,
      behaviour: 'ask',
      ignored: false,
      example: 'teams-for-linux',
      ids: [{ id: 'teams-for-linux', name: 'Teams', platform: 'linux', state: { kind: 'own' }, wider: null }],
    },
    { key: 'chrome', name: 'Google Chrome', browser: true, behaviour: 'off', ignored: true, example: null, ids: [] },
  ],
  seen: [
    { id: 'electron', name: 'electron', live: true, lastSeen: 1_700_000_000_000 },
    { id: 'mumble', name: 'Mumble', live: false, lastSeen: 1_700_000_000_000 },
  ],
  ignored: [
    { id: 'chrome', name: 'Google Chrome', builtIn: true, wider: null },
    { id: 'arecord', name: 'arecord', builtIn: false, wider: null },
  ],
  overall: null,
  ...over,
});

// The stores the chrome adds to a page: the download state, the recording
// outlook and the audio levels, each started once per page.
//   startAll([...chromeStarters(backendOf(channel))]);

import type { Starter } from '../boot/stores';
import type { Backend } from '../stores/backend';
import type { Channel } from '../ipc/transport';
import { initDownloadState } from '../components/health/downloads';
import { initAudioLevels } from '../components/health/levels';
import { initOutlookStore } from '../components/recording/outlook';

export function backendOf(channel: Channel): Backend {
  return {
    listen: (event, cb) => channel.listen(event, (payload) => cb(payload)),
    invoke: <T,>(command: string, args?: Record<string, unknown>) => channel.invoke(command, args) as Promise<T>,
  };
}

export function chromeStarters(backend: Backend): Starter[] {
  return [
    { name: 'the download state', start: () => initDownloadState(backend) },
    { name: 'the recording outlook', start: () => initOutlookStore(backend) },
    { name: 'the audio levels', start: () => initAudioLevels(backend) },
  ];
}

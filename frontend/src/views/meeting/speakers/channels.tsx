// The two audio channels as the speaker views name and draw them.
import { AudioLines, Mic, MonitorSpeaker } from 'lucide-react';
import type { ReactElement } from 'react';

export type Channel = 'mic' | 'system';

/** The channel of a line's source or of a channel name: lines say "microphone", channels "mic". */
export function channelOfSource(source: string | null | undefined): Channel {
  return source === 'microphone' || source === 'mic' ? 'mic' : 'system';
}

export function channelLabel(source: string | null | undefined, fromFile = false): string {
  if (fromFile) return 'Recorded audio';
  return channelOfSource(source) === 'mic' ? 'Microphone' : 'System audio';
}

// Each drawing made once per size and shared: the panels that show channels
// redraw as live lines arrive, and a shared element is left as it is.
const channelIcons = new Map<string, ReactElement>();

function channelIcon(kind: 'file' | Channel, size: number): ReactElement {
  const key = `${kind}:${size}`;
  let icon = channelIcons.get(key);
  if (!icon) {
    const Icon = kind === 'file' ? AudioLines : kind === 'mic' ? Mic : MonitorSpeaker;
    channelIcons.set(key, (icon = <Icon size={size} aria-hidden />));
  }
  return icon;
}

export function ChannelIcon({ source, fromFile = false, size = 13 }: { source: string | null | undefined; fromFile?: boolean; size?: number }) {
  return channelIcon(fromFile ? 'file' : channelOfSource(source), size);
}

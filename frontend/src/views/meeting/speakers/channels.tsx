// The two audio channels as the speaker views name and draw them.
import { AudioLines, Mic, MonitorSpeaker } from 'lucide-react';

export type Channel = 'mic' | 'system';

/** The channel of a line's source or of a channel name: lines say "microphone", channels "mic". */
export function channelOfSource(source: string | null | undefined): Channel {
  return source === 'microphone' || source === 'mic' ? 'mic' : 'system';
}

export function channelLabel(source: string | null | undefined, fromFile = false): string {
  if (fromFile) return 'Recorded audio';
  return channelOfSource(source) === 'mic' ? 'Microphone' : 'System audio';
}

export function ChannelIcon({ source, fromFile = false, size = 13 }: { source: string | null | undefined; fromFile?: boolean; size?: number }) {
  if (fromFile) return <AudioLines size={size} aria-hidden />;
  return channelOfSource(source) === 'mic' ? <Mic size={size} aria-hidden /> : <MonitorSpeaker size={size} aria-hidden />;
}

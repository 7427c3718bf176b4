// The two audio channels as the speaker views name and draw them.
import { AudioLines, Mic, MonitorSpeaker } from 'lucide-react';

export type Channel = 'mic' | 'system';

export function channelLabel(source: string | null | undefined, fromFile = false): string {
  if (fromFile) return 'Recorded audio';
  return source === 'mic' ? 'Microphone' : 'System audio';
}

export function ChannelIcon({ source, fromFile = false, size = 13 }: { source: string | null | undefined; fromFile?: boolean; size?: number }) {
  if (fromFile) return <AudioLines size={size} aria-hidden />;
  return source === 'mic' ? <Mic size={size} aria-hidden /> : <MonitorSpeaker size={size} aria-hidden />;
}

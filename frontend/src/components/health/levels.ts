// The audio level rings: the newest 32 microphone and system-audio levels for
// the level meters, written by the engine's level events, outside React so a
// meter reads them on its own frames. The `audioLevels` store mirrors only the
// mute flags, for views that redraw when they change.
//   appendLevels(0.2, 0.05); const bars = levelBars(16, readRing());

import { create } from 'zustand';
import { isRecord, listenQuietly, num, singleStart, str, type Backend } from '../../stores/backend';

export const RING_SIZE = 32;

interface Ring {
  mic: Float32Array;
  system: Float32Array;
  write: number;
  written: number;
  micMuted: boolean;
  systemMuted: boolean;
}

const ring: Ring = {
  mic: new Float32Array(RING_SIZE),
  system: new Float32Array(RING_SIZE),
  write: 0,
  written: 0,
  micMuted: false,
  systemMuted: false,
};

export interface MuteState {
  micMuted: boolean;
  systemMuted: boolean;
}

export type MuteSource = 'microphone' | 'system';

interface AudioLevelsStore {
  muteState: MuteState;
  setMuted(source: MuteSource, muted: boolean): void;
}

let backend: Backend | null = null;

function applyMute(source: string, muted: boolean) {
  if (source === 'microphone') ring.micMuted = muted;
  else ring.systemMuted = muted;
  useAudioLevels.setState({ muteState: { micMuted: ring.micMuted, systemMuted: ring.systemMuted } });
}

export const useAudioLevels = create<AudioLevelsStore>()(() => ({
  muteState: { micMuted: false, systemMuted: false },
  setMuted(source, muted) {
    applyMute(source, muted);
    backend
      ?.invoke('engine_set_muted', { source, muted })
      .catch((error: unknown) => console.error('[audioLevels] engine_set_muted failed:', error));
  },
}));

export function appendLevels(micRms: number, systemRms: number): void {
  ring.mic[ring.write] = micRms;
  ring.system[ring.write] = systemRms;
  ring.write = (ring.write + 1) % RING_SIZE;
  ring.written += 1;
}

/** For windows that feed a microphone level alone (dictation). */
export function appendMicLevel(micRms: number): void {
  appendLevels(micRms, 0);
}

export function clearLevels(): void {
  ring.mic.fill(0);
  ring.system.fill(0);
  ring.write = 0;
  ring.written = 0;
}

function resetLevels(): void {
  clearLevels();
  applyMute('microphone', false);
  applyMute('system', false);
}

export interface RingView {
  /** The sample `age` steps back from the newest (0 = newest), mic and system. */
  at(age: number): { mic: number; system: number };
  written: number;
  micMuted: boolean;
  systemMuted: boolean;
}

export function readRing(): RingView {
  return {
    at(age) {
      const i = (ring.write - 1 - age + RING_SIZE * 2) % RING_SIZE;
      return { mic: ring.mic[i] ?? 0, system: ring.system[i] ?? 0 };
    },
    written: ring.written,
    micMuted: ring.micMuted,
    systemMuted: ring.systemMuted,
  };
}

/** The newest microphone level, for the small bars of the device chips. */
export function latestMicLevel(): number {
  return ring.written === 0 ? 0 : readRing().at(0).mic;
}
export function latestSystemLevel(): number {
  return ring.written === 0 ? 0 : readRing().at(0).system;
}

export function onEngineLevelEvent(payload: unknown): void {
  if (!isRecord(payload)) return;
  switch (payload.type) {
    case 'audioLevels':
      appendLevels(num(payload.micRms) ?? 0, num(payload.systemRms) ?? 0);
      break;
    case 'muteChanged': {
      const source = str(payload.source);
      if (source !== null) applyMute(source, payload.isMuted === true);
      break;
    }
    case 'sessionStarted':
      resetLevels();
      break;
  }
}

const start = singleStart('initAudioLevels');

export function initAudioLevels(b: Backend): void {
  start();
  backend = b;
  void listenQuietly(b, 'engine:event', onEngineLevelEvent);
}

// The recording device selects of the General tab: their options, the hints
// that explain a saved device the list no longer holds, and what a choice
// writes. The empty value stands for the system's default device.
//   const options = micOptions(inputs);   // [{ value: '', label: 'System default (Desk mic)' }, …]
import { isRecord, str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

export interface InputDevice {
  deviceUid: string;
  name: string;
  isDefault: boolean;
}

export interface OutputDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface DeviceOption {
  value: string;
  label: string;
}

/** The saved system output: {id, name}, or null for the default output. */
export type SavedOutput = { id: string; name: string } | null;

export const SYSTEM_DEFAULT = '';

export const MISSING_MIC_HINT =
  "Your saved microphone isn't in this list. Turn on 'Show all audio devices' below to see it, or pick another. Until then, vorma uses it when it's connected and the system default when it isn't.";

/** The capture devices of `audio_list_input_devices`; unreadable entries are left out. */
export function readInputDevices(value: unknown): InputDevice[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((d) => {
    const deviceUid = isRecord(d) ? str(d.deviceUid) : null;
    if (!isRecord(d) || deviceUid === null) return [];
    return [{ deviceUid, name: str(d.name) ?? deviceUid, isDefault: d.isDefault === true }];
  });
}

/** The render devices of `audio_list_output_devices`; unreadable entries are left out. */
export function readOutputDevices(value: unknown): OutputDevice[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((d) => {
    const id = isRecord(d) ? str(d.id) : null;
    if (!isRecord(d) || id === null) return [];
    return [{ id, name: str(d.name) ?? id, isDefault: d.isDefault === true }];
  });
}

function defaultLabel(base: string, devices: readonly { name: string; isDefault: boolean }[]): string {
  const flagged = devices.find((d) => d.isDefault);
  return flagged ? `${base} (${flagged.name})` : base;
}

export const micSelectLabel = (useCallAppMic: boolean) => (useCallAppMic ? 'Otherwise, record from' : 'Always record from');

export function micOptions(devices: readonly InputDevice[]): DeviceOption[] {
  return [
    { value: SYSTEM_DEFAULT, label: defaultLabel('System default', devices) },
    ...devices.map((d) => ({ value: d.deviceUid, label: d.name })),
  ];
}

/** The select's hint: only when show-all is off and a saved device is missing from a non-empty list. */
export function micHint(saved: string | null, devices: readonly InputDevice[], showAll: boolean): string | null {
  if (showAll || saved === null || devices.length === 0) return null;
  return devices.some((d) => d.deviceUid === saved) ? null : MISSING_MIC_HINT;
}

export const micPartial = (value: string): Settings => ({ selectedMicDeviceUID: value === SYSTEM_DEFAULT ? null : value });

/** The saved output as the document holds it. */
export function readSavedOutput(value: unknown): SavedOutput {
  if (!isRecord(value)) return null;
  const id = str(value.id);
  return id === null ? null : { id, name: str(value.name) ?? id };
}

const isMissing = (saved: SavedOutput, outputs: readonly OutputDevice[]): saved is { id: string; name: string } =>
  saved !== null && !outputs.some((o) => o.id === saved.id);

/** The default output first, then the outputs, then a saved output that is not connected. */
export function outputOptions(outputs: readonly OutputDevice[], saved: SavedOutput): DeviceOption[] {
  const options = [
    { value: SYSTEM_DEFAULT, label: defaultLabel('System default output', outputs) },
    ...outputs.map((o) => ({ value: o.id, label: o.name })),
  ];
  if (isMissing(saved, outputs)) options.push({ value: saved.id, label: saved.name });
  return options;
}

/** The fallback hint, only against a list that has been read (`outputs` null until then). */
export function outputHint(saved: SavedOutput, outputs: readonly OutputDevice[] | null): string | null {
  if (outputs === null || !isMissing(saved, outputs)) return null;
  return `${saved.name} isn't connected. vorma records the system default output until it is.`;
}

/** What choosing `value` writes; null when it is the current choice. */
export function outputPartial(value: string, outputs: readonly OutputDevice[], saved: SavedOutput): Settings | null {
  if (value === (saved?.id ?? SYSTEM_DEFAULT)) return null;
  if (value === SYSTEM_DEFAULT) return { systemAudioOutput: null };
  const chosen = outputs.find((o) => o.id === value) ?? (saved?.id === value ? saved : null);
  return chosen ? { systemAudioOutput: { id: chosen.id, name: chosen.name } } : null;
}

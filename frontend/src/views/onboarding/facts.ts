// What the onboarding reads from the settings document and the device: the
// default summary profile, the device's capabilities and the user's name.
import type { Settings } from '../../stores/settingsStore';

export interface DeviceFacts {
  recommendFastAsr: boolean;
  localLlm: { available: boolean; reason: string | null; note: string | null };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** A failed or empty answer counts as known: no fast recognition and no built-in model. */
export function readDeviceFacts(value: unknown): DeviceFacts {
  const record = isRecord(value) ? value : {};
  const local = isRecord(record.localLlm) ? record.localLlm : {};
  return {
    recommendFastAsr: record.recommendFastAsr === true,
    localLlm: { available: local.available === true, reason: text(local.reason), note: text(local.note) },
  };
}

export interface DefaultProfile {
  provider: string;
  model: string | null;
}

/** The settings' default summary profile, or null for none. */
export function defaultSummaryProfile(settings: Settings | null): DefaultProfile | null {
  const llm = isRecord(settings?.llm) ? settings.llm : {};
  const id = text(llm.summaryProfileId);
  if (!id || !Array.isArray(llm.profiles)) return null;
  const profile = llm.profiles.find((p): p is Record<string, unknown> => isRecord(p) && p.id === id);
  if (!profile) return null;
  return { provider: text(profile.provider) ?? 'local', model: text(profile.model) };
}

/** The name field's start: the user speaker's label unless it is unset or the placeholder "You". */
export function initialName(speaker: unknown): string {
  const label = isRecord(speaker) ? text(speaker.label) : null;
  return label && label !== 'You' ? label : '';
}

export const NAME_LIMIT = 60;

/** What typing leaves in the name field: no leading blanks, at most the limit. */
export const typedName = (value: string) => value.replace(/^\s+/, '').slice(0, NAME_LIMIT);

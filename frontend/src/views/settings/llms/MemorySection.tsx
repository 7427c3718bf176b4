// "Memory usage": how the built-in model holds its memory, offered only while
// summaries or dictation clean-up use it.
//   <MemorySection settings={settings} profiles={profiles} update={update} />
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { SegmentedControl, Select } from '../../../components/shared';
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { builtInModelInUse, idleThresholdLabel, idleThresholdOptions } from './memory';
import type { LlmProfile } from './profiles';

type WarmPolicy = 'preWarm' | 'keepWarm' | 'evictOnIdle';
const POLICIES: readonly { value: WarmPolicy; label: string }[] = [
  { value: 'preWarm', label: 'Pre-warm' },
  { value: 'keepWarm', label: 'Keep warm' },
  { value: 'evictOnIdle', label: 'Evict on idle' },
];

export function MemorySection({ settings, profiles, update }: { settings: Settings; profiles: readonly LlmProfile[]; update(partial: Settings): void }) {
  const warm = isRecord(settings.warmPolicy) ? settings.warmPolicy : {};
  const policy = typeof warm.llm === 'string' ? (warm.llm as WarmPolicy) : 'evictOnIdle';
  const threshold = typeof warm.idleThresholdSecs === 'number' ? warm.idleThresholdSecs : null;
  const inUse = builtInModelInUse(settings, profiles);
  return (
    <SettingsSection title="Memory usage" hint="The built-in model, if you use it, can release its memory while you're idle and reload on demand.">
      <SettingsRow
        label="Built-in model"
        muted={!inUse}
        hint={
          inUse
            ? 'Pre-warm loads it at launch; keep warm holds it after first use; evict on idle frees it while you\'re idle.'
            : 'Enabled once summaries or dictation cleanup use the built-in model.'
        }
        control={
          <SegmentedControl
            value={policy}
            options={POLICIES.map((p) => ({ ...p, disabled: !inUse }))}
            onChange={(llm) => update({ warmPolicy: { llm } })}
          />
        }
      />
      <SettingsRow
        label="Idle threshold"
        hint="Free the model's memory after this much inactivity."
        muted={!inUse || policy !== 'evictOnIdle'}
        control={
          <Select
            aria-label="Idle threshold"
            disabled={!inUse || policy !== 'evictOnIdle'}
            value={String(threshold ?? '')}
            options={idleThresholdOptions(threshold).map((secs) => ({ value: String(secs), label: idleThresholdLabel(secs) }))}
            onChange={(v) => update({ warmPolicy: { idleThresholdSecs: Number(v) } })}
          />
        }
      />
    </SettingsSection>
  );
}

// The clean-up menu of one dictation: where to start from (when it has a
// distinct cleaned-up version), then the language-model profiles to clean it
// up with, or a way to set one up.
//
//   <CleanUpMenu anchor={ref} open={open} distinct onPick={(source, id) => …} onClose={close} />

import { useMemo, useState, type RefObject } from 'react';
import { Popover } from '../../components/shared/Popover';
import { SegmentedControl } from '../../components/shared/Controls';
import { isRecord, str } from '../../stores/backend';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import type { RefineSource } from './historyActions';

interface Profile {
  id: string;
  name: string;
}

export function readProfiles(settings: Record<string, unknown> | null): Profile[] {
  const llm = settings?.llm;
  const list = isRecord(llm) && Array.isArray(llm.profiles) ? llm.profiles : [];
  return list.flatMap((p) => {
    const id = isRecord(p) ? str(p.id) : null;
    return id === null || !isRecord(p) ? [] : [{ id, name: str(p.name) ?? id }];
  });
}

const START_FROM = [
  { value: 'raw' as const, label: 'Original' },
  { value: 'refined' as const, label: 'Cleaned up' },
];

export interface CleanUpMenuProps {
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  /** The dictation has a cleaned-up version distinct from its spoken text. */
  distinct: boolean;
  onPick(source: RefineSource, profileId: string): void;
  onClose(): void;
}

export function CleanUpMenu({ anchor, open, distinct, onPick, onClose }: CleanUpMenuProps) {
  const settings = useSettingsStore((s) => s.settings);
  const profiles = useMemo(() => readProfiles(settings), [settings]);
  const navigateSettings = useNavigationStore((s) => s.navigateSettings);
  const [source, setSource] = useState<RefineSource>('raw');
  return (
    <Popover anchor={anchor} open={open} onClose={onClose} side="below" align="end" className="w-56 p-2">
      <div data-testid="clean-up-menu" className="flex flex-col gap-1 text-sm">
        <p className="px-1 pb-1 text-xs font-semibold text-ink-3">Clean up dictation</p>
        {distinct && (
          <div className="px-1 pb-1">
            <p className="pb-1 text-xs text-ink-3">Start from</p>
            <SegmentedControl value={source} options={START_FROM} onChange={setSource} fullWidth />
          </div>
        )}
        {profiles.length === 0 ? (
          <button
            type="button"
            className="rounded-md px-2 py-1 text-left hover:bg-hover"
            onClick={() => {
              onClose();
              navigateSettings('LLMs');
            }}
          >
            Set up an LLM
          </button>
        ) : (
          profiles.map((p) => (
            <button
              key={p.id}
              type="button"
              className="truncate rounded-md px-2 py-1 text-left hover:bg-hover"
              onClick={() => onPick(distinct ? source : 'raw', p.id)}
            >
              {p.name}
            </button>
          ))
        )}
      </div>
    </Popover>
  );
}

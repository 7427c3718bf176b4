// The groups a speaker is in, as chips that open the group, with adding
// (an existing group or a new one) and removing.
import { useState } from 'react';
import { X } from 'lucide-react';
import { Tooltip } from '../../../components/shared';
import { FindOrCreatePicker } from '../../meeting/side/FindOrCreatePicker';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { GroupDot } from '../GroupFilter';
import { useSpeakerGroups } from '../queries';
import { groupColors, type GroupRef, type SpeakerGroup } from '../types';

const ADD_HINT = 'Members share boosted words that sharpen transcription in their meetings: company names, product jargon.';
const groupName = (g: SpeakerGroup) => g.name;

export function GroupsRow({ speakerId, groups, onOpenGroup, onChanged }: { speakerId: string; groups: GroupRef[]; onOpenGroup(id: string): void; onChanged(): void }) {
  const db = useSpeakersBridge().database;
  const all = useSpeakerGroups();
  const [adding, setAdding] = useState(false);
  const mine = new Set(groups.map((g) => g.id));
  const others = (all.data ?? []).filter((g) => !mine.has(g.id));
  const run = (what: string, work: Promise<unknown>) =>
    void work.then(onChanged, (e: unknown) => console.error(`[SpeakerDetailPane] ${what} failed:`, e));

  return (
    <div className="flex flex-wrap items-center gap-1.5">
      {groups.map((g) => {
        const c = groupColors(g.hue);
        return (
          <span key={g.id} className="inline-flex items-center rounded-full text-xs" style={{ background: c.chipBackground, color: c.chipText }}>
            <Tooltip content="Open group">
              <button type="button" className="py-0.5 pl-2 pr-1" onClick={() => onOpenGroup(g.id)}>
                {g.name}
              </button>
            </Tooltip>
            <Tooltip content="Remove from group">
              <button
                type="button"
                aria-label={`Remove from ${g.name}`}
                className="py-0.5 pl-0.5 pr-1.5"
                onClick={() => run('removing from the group', db.removeSpeakerFromGroup(g.id, speakerId))}
              >
                <X size={11} aria-hidden />
              </button>
            </Tooltip>
          </span>
        );
      })}
      {adding ? (
        <div className="w-64">
          <FindOrCreatePicker
            candidates={others}
            idOf={(g) => g.id}
            searchTextOf={groupName}
            placeholder="Find or create a group…"
            renderRow={(g) => (
              <span className="flex items-center gap-2 text-sm text-ink">
                <GroupDot hue={g.hue} />
                {g.name}
              </span>
            )}
            onPickExisting={(id) => {
              setAdding(false);
              run('adding to the group', db.addSpeakerToGroup(id, speakerId));
            }}
            onCreateNew={(name) => {
              setAdding(false);
              run('creating the group', db.createSpeakerGroup(name, speakerId));
            }}
            onCancel={() => setAdding(false)}
          />
        </div>
      ) : (
        <Tooltip content={ADD_HINT} multiline>
          <button type="button" className="rounded-full px-2 py-0.5 text-xs text-ink-3 hover:bg-hover hover:text-ink" onClick={() => setAdding(true)}>
            + Add group
          </button>
        </Tooltip>
      )}
    </div>
  );
}

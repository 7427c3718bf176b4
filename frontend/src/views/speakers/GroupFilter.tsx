// Narrowing the list to one group, or starting a new group from the menu.
import { useRef, useState } from 'react';
import { Plus, Users } from 'lucide-react';
import { IconButton } from '../../components/shared';
import { str } from '../../stores/backend';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import { DropMenu, MenuRow } from './DropMenu';
import { useSpeakerGroups } from './queries';
import { groupColors } from './types';

export function GroupDot({ hue }: { hue: number }) {
  return <span aria-hidden className="inline-block size-2 shrink-0 rounded-full" style={{ background: groupColors(hue).dot }} />;
}

export function GroupFilter({ groupId, onFilter }: { groupId: string | null; onFilter(id: string | null): void }) {
  const groups = useSpeakerGroups();
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const list = groups.data ?? [];
  const selected = list.find((g) => g.id === groupId) ?? null;
  const label = groupId !== null && selected ? `Filtered to ${selected.name}. Click to change` : 'Filter by group';
  const close = () => {
    setOpen(false);
    setCreating(false);
  };
  const choose = (id: string | null) => {
    onFilter(id);
    close();
  };
  return (
    <DropMenu
      label="Groups"
      open={open}
      onClose={close}
      trigger={<IconButton icon={<Users size={14} />} label={label} active={groupId !== null} onClick={() => (open ? close() : setOpen(true))} />}
    >
      <MenuRow onSelect={() => choose(null)}>All people</MenuRow>
      {list.map((g) => (
        <MenuRow key={g.id} checked={g.id === groupId} onSelect={() => choose(g.id === groupId ? null : g.id)}>
          <GroupDot hue={g.hue} />
          <span className="min-w-0 flex-1 truncate">{g.name}</span>
          <span className="text-xs text-ink-3">{g.memberCount}</span>
        </MenuRow>
      ))}
      {creating ? (
        <NewGroupRow onCreated={(id) => choose(id)} onCancel={() => setCreating(false)} />
      ) : (
        <MenuRow onSelect={() => setCreating(true)}>
          <Plus size={13} aria-hidden />
          New group
        </MenuRow>
      )}
    </DropMenu>
  );
}

/** The name field of a new group: Enter or leaving commits once; Escape cancels. */
export function NewGroupRow({ onCreated, onCancel }: { onCreated(id: string): void; onCancel(): void }) {
  const bridge = useSpeakersBridge();
  const [name, setName] = useState('');
  const committed = useRef(false);
  const commit = () => {
    if (committed.current) return;
    committed.current = true;
    const trimmed = name.trim();
    if (trimmed === '') return onCancel();
    bridge.database.createSpeakerGroup(trimmed).then(
      (group) => {
        const id = str((group as { id?: unknown } | null)?.id);
        if (id) onCreated(id);
        else onCancel();
      },
      (error: unknown) => {
        console.error('[NewGroupRow] creating the group failed:', error);
        onCancel();
      },
    );
  };
  return (
    <input
      autoFocus
      type="text"
      value={name}
      placeholder="Group name…"
      aria-label="Group name…"
      className="m-1 h-7 rounded-sm border border-line bg-transparent px-2 text-sm text-ink placeholder:text-ink-4 focus:outline-none"
      onChange={(e) => setName(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          committed.current = true;
          onCancel();
        }
      }}
      onBlur={commit}
    />
  );
}

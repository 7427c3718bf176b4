// The pane's actions at the right end of the tab bar: the layout switch, the
// speaker filter, find and focus on the transcript tab; the summary button on
// the summary tab; copy on every tab but insights; screenshot capture.
import { AlignLeft, Camera, Check, Copy, Maximize2, Minimize2, Rows3, Search } from 'lucide-react';
import type { ReactNode } from 'react';
import { IconButton, Tooltip, cn } from '../../../../components/shared';
import type { MeetingTab } from '../../types';
import { COPY_LABELS, isCopyTab } from '../copy/copyText';
import { chooseLayout, type TranscriptLayoutName } from './settings';

export interface ToolbarProps {
  tab: MeetingTab;
  layout: TranscriptLayoutName;
  proseOffered: boolean;
  filter?: ReactNode;
  findEnabled: boolean;
  findOpen: boolean;
  onFind(): void;
  focusMode: boolean;
  onFocus(): void;
  summaryButton?: ReactNode;
  copyEnabled: boolean;
  copied: boolean;
  onCopy(): void;
  canCapture: boolean;
  onCapture(): void;
}

function LayoutSwitch({ layout }: { layout: TranscriptLayoutName }) {
  const options: { value: TranscriptLayoutName; label: string; tip: string; icon: ReactNode }[] = [
    { value: 'rows', label: 'Rows', tip: 'Read as rows', icon: <Rows3 size={13} /> },
    { value: 'flow', label: 'Prose', tip: 'Read as prose', icon: <AlignLeft size={13} /> },
  ];
  return (
    <div role="group" aria-label="Transcript view" className="inline-flex rounded-md bg-sunken p-0.5">
      {options.map((o) => (
        <Tooltip key={o.value} content={o.tip}>
          <button
            type="button"
            aria-pressed={layout === o.value}
            className={cn('inline-flex h-6 items-center gap-1 rounded-sm px-2 text-xs', layout === o.value ? 'bg-elevated text-ink shadow-sm' : 'text-ink-3 hover:text-ink')}
            onClick={() => layout !== o.value && chooseLayout(o.value)}
          >
            {o.icon}
            {o.label}
          </button>
        </Tooltip>
      ))}
    </div>
  );
}

export function Toolbar(p: ToolbarProps) {
  const transcript = p.tab === 'transcript';
  return (
    <div className="flex items-center gap-1">
      {transcript && p.proseOffered && <LayoutSwitch layout={p.layout} />}
      {transcript && p.filter}
      {transcript && (
        <IconButton icon={<Search size={15} />} label="Find in transcript" active={p.findOpen} disabled={!p.findEnabled} onClick={p.onFind} />
      )}
      {transcript && (
        <IconButton
          icon={p.focusMode ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
          label={p.focusMode ? 'Exit focus' : 'Focus transcript'}
          onClick={p.onFocus}
        />
      )}
      {p.tab === 'summary' && p.summaryButton}
      {isCopyTab(p.tab) && (
        <IconButton
          icon={p.copied ? <Check size={15} /> : <Copy size={15} />}
          label={COPY_LABELS[p.tab]}
          disabled={!p.copyEnabled}
          onClick={p.onCopy}
        />
      )}
      <IconButton
        icon={<Camera size={15} />}
        label={p.canCapture ? 'Capture screenshot' : 'Screenshots are available while recording'}
        disabled={!p.canCapture}
        onClick={p.onCapture}
      />
    </div>
  );
}

// One document template: the default-choice radio, its name and the content
// sections it uses, duplicate and delete; opened, its name, its body and a
// live preview of the body with sample data.
import { ChevronDown, ChevronRight, Copy } from 'lucide-react';
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import { AutosaveText } from '../../../components/settings';
import { IconButton } from '../../../components/shared';
import { DeleteIconButton } from './DeleteIconButton';
import { usePage } from '../../../windows/PageContext';
import { TEMPLATE_GONE, unlessGone } from './commands';
import { contentSections, defaultChoiceLabel, templateName, templateObject } from './templateRules';
import { TokenHelp } from './TokenHelp';
import { useDraft } from './useDraft';
import { useTemplatePreview } from './useTemplatePreview';

export interface TemplateRowProps {
  template: DocumentTemplateRef;
  isDefault: boolean;
  expanded: boolean;
  onToggle(): void;
  onChooseDefault(): void;
  /** Given the name and body as the row shows them, unsaved edits included. */
  onDuplicate(name: string, body: string): void;
  onDelete(): void;
}

export function TemplateRow({ template, isDefault, expanded, onToggle, onChooseDefault, onDuplicate, onDelete }: TemplateRowProps) {
  const commands = usePage().bridge!.settings;
  const name = useDraft(template.name);
  const body = useDraft(template.body);
  const object = templateObject(name.text);
  const save = (partial: Record<string, unknown>) =>
    commands.updateDocumentTemplate(template.id, partial).catch(unlessGone(TEMPLATE_GONE, "Couldn't update template"));

  return (
    <div className="border-t border-line first:border-t-0" data-testid="export-template" data-template-id={template.id}>
      <div className="flex items-center gap-2 px-3 py-2.5">
        <input type="radio" name="default-template" aria-label={defaultChoiceLabel(template.name)} checked={isDefault} onChange={onChooseDefault} />
        <button type="button" aria-expanded={expanded} className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={onToggle}>
          {expanded ? <ChevronDown size={14} aria-hidden className="shrink-0 text-ink-3" /> : <ChevronRight size={14} aria-hidden className="shrink-0 text-ink-3" />}
          <span className="truncate text-sm text-ink" data-testid="export-template-name">
            {templateName(template.name)}
          </span>
          {!expanded && (
            <span className="truncate text-xs text-ink-3" data-testid="export-template-sections">
              {contentSections(template.body)}
            </span>
          )}
        </button>
        <IconButton icon={<Copy size={13} aria-hidden />} label={`Duplicate ${object}`} onClick={() => onDuplicate(name.text, body.text)} />
        <DeleteIconButton object={object} onDelete={onDelete} />
      </div>
      {expanded && (
        <div className="border-t border-line px-4 py-3">
          <label className="mb-1 block text-xs text-ink-2">Name</label>
          <div onInput={name.onInput}>
            <AutosaveText aria-label="Template name" value={template.name} commit={(text) => save({ name: text ?? '' })} />
          </div>
          <div className="mt-3 grid grid-cols-2 gap-3">
            <div>
              <label className="mb-1 block text-xs text-ink-2">Template</label>
              <div onInput={body.onInput}>
                <AutosaveText aria-label="Template body" multiline rows={16} monospace value={template.body} commit={(text) => save({ body: text ?? '' })} />
              </div>
            </div>
            <TemplatePreview body={body.text} />
          </div>
          <TokenHelp />
        </div>
      )}
    </div>
  );
}

function TemplatePreview({ body }: { body: string }) {
  const preview = useTemplatePreview(body);
  return (
    <div className="min-w-0">
      <div className="mb-1 text-xs text-ink-2">Preview</div>
      <pre
        className="h-[calc(16*1.5em+0.75rem)] overflow-auto rounded-md border border-line bg-sunken px-2 py-1.5 font-mono text-xs whitespace-pre-wrap text-ink-2"
        data-testid="export-template-preview"
      >
        {preview ?? ''}
      </pre>
    </div>
  );
}

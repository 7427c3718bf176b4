// The subfolder and file name rules of a folder action, with the sample
// path they give and the warnings about names that cannot be written or that
// another action already writes.
import { AutosaveText, SettingsStackedRow } from '../../../components/settings';
import type { FolderDestination, PostMeetingAction } from './model';
import { collisionText, filePreview, isValidFileName, renderFileName, sameFileActions } from './fileRules';
import { useDraft } from './useDraft';
import { useSubfolderPreview } from './useSubfolderPreview';

const DATE_TOKENS = ['{date}', '{time}', '{year}', '{month}', '{day}', '{hour}', '{minute}'];

const tokenList = (tokens: readonly string[]) => <code className="text-xs text-ink-2">{tokens.join('  ')}</code>;

/** Rules are stored trimmed, and an empty one as none. */
const trimmedOrNull = (text: string | null) => (text?.trim() ? text.trim() : null);

export interface FileRulesRowsProps {
  action: PostMeetingAction;
  folder: FolderDestination;
  actions: readonly PostMeetingAction[];
  update(partial: Record<string, unknown>): void;
}

export function FileRulesRows({ action, folder, actions, update }: FileRulesRowsProps) {
  const subfolder = useDraft(folder.subfolderTemplate);
  const filename = useDraft(folder.filenameTemplate);
  const subRule = subfolder.text.trim();
  const fileRule = filename.text.trim();
  const preview = useSubfolderPreview(subRule, folder.subfolderTemplate);
  const name = renderFileName(fileRule);
  const showPreview = preview.error === null && !preview.pending && (subRule !== '' || fileRule !== '');
  const others = sameFileActions(
    action.id,
    { directory: folder.directory, subfolderTemplate: subRule || null, filenameTemplate: fileRule || null },
    actions,
  );

  return (
    <>
      <SettingsStackedRow
        label="Subfolder"
        hint={
          <>
            Leave empty to write straight into the folder. Use date tokens to file recordings into a tree, like <code>{'{year}/{month}'}</code>. A
            token this list doesn’t name is refused rather than written out.
          </>
        }
      >
        <div className="mb-2">{tokenList(DATE_TOKENS)}</div>
        <div onInput={subfolder.onInput}>
          <AutosaveText
            aria-label="Subfolder"
            placeholder="{year}/{month}"
            monospace
            value={folder.subfolderTemplate}
            commit={(text) => update({ destination: { subfolderTemplate: trimmedOrNull(text) } })}
          />
        </div>
        {preview.error !== null && (
          <p className="mt-1.5 text-xs text-rec-ink" role="alert" data-testid="subfolder-error">
            {preview.error}
          </p>
        )}
      </SettingsStackedRow>
      <SettingsStackedRow
        label="Filename"
        hint="Leave empty to use the default. Give this action its own rule when two actions write to the same folder, so they don’t overwrite each other."
      >
        <div className="mb-2">{tokenList([...DATE_TOKENS, '{title}'])}</div>
        <div onInput={filename.onInput}>
          <AutosaveText
            aria-label="Filename"
            placeholder="{date}-{time}-{title}"
            monospace
            value={folder.filenameTemplate}
            commit={(text) => update({ destination: { filenameTemplate: trimmedOrNull(text) } })}
          />
        </div>
        {showPreview && (
          <p className="mt-1.5 font-mono text-xs text-ink-2" data-testid="filename-preview">
            {filePreview(preview.path, name)}
          </p>
        )}
        {!isValidFileName(name) && (
          <p className="mt-1.5 text-xs text-warn-ink" role="alert" data-testid="filename-invalid">
            This rule contains characters a filename can’t hold (path separators, traversal). Exports will fall back to the default format
            until you fix it. To file notes into folders, use the subfolder rule above.
          </p>
        )}
        {others.length > 0 && (
          <p className="mt-1.5 text-xs text-warn-ink" role="alert" data-testid="filename-collision">
            {collisionText(others)}
          </p>
        )}
      </SettingsStackedRow>
    </>
  );
}

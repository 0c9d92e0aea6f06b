export type Table = Readonly<Record<string, string>>;

export interface LanguageTables {
  main: Table;
  settings: Table;
}

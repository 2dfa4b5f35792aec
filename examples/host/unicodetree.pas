{ The declarations that zeth2pas statements expect, for a host whose strings
  are Unicode (string is UnicodeString here, as in Delphi), and a plain text
  dump of the tree they build. The outline's texts are taken to be UTF-8.
  The statements themselves come from the host program (unicodehost.pas). }
unit UnicodeTree;

{$mode delphiunicode}

interface

type
  TNodeType = (ntNormal, ntTickable);

  TNode = class
  public
    Text: string;
    NodeType: TNodeType;
    Tick, Open, WasOpen: Boolean;
    Parent, FirstChild, LastChild, NextSibling: TNode;
    constructor Create(const AText: string);
    { Appends a child and returns it. The literal's bytes arrive as they are
      in the outline: a RawByteString parameter takes them without a
      conversion, and UTF8Decode reads them as UTF-8. A string or UTF8String
      parameter would have fpc convert the literal first, from a code page it
      guesses, and every character beyond ASCII would arrive changed. }
    function AddStr(const S: RawByteString): TNode;
  end;

  { The saved parents. The statements store to NodeStack[NSP] directly, so
    the store itself makes room: any nesting depth fits. }
  TNodeStack = record
  private
    Items: array of TNode;
    function Get(I: Integer): TNode;
    procedure Put(I: Integer; N: TNode);
  public
    property Slot[I: Integer]: TNode read Get write Put; default;
  end;

  { A procedure that runs the statements zeth2pas wrote. }
  TBuildProc = procedure;

{ What the statements use: global, so that statements split over several
  procedures go on where the last part stopped. NSP starts at 0. }
var
  Node: TNode;
  NodeStack: TNodeStack;
  NSP: Integer = 0;

{ Runs Build under a new root with an empty text, then writes one line per
  node, parents before children: depth, kind, the Tick, Open and WasOpen
  flags as 0 or 1, and the text in UTF-8 with every byte outside printable
  ASCII, and the backslash, written as \xHH. Halts with status 1 when Build
  leaves NSP or Node other than it found them. }
procedure RebuildAndPrint(Build: TBuildProc);

implementation

constructor TNode.Create(const AText: string);
begin
  inherited Create;
  Text := AText;
end;

function TNode.AddStr(const S: RawByteString): TNode;
begin
  Result := TNode.Create(UTF8Decode(S));
  Result.Parent := Self;
  if LastChild = nil then
    FirstChild := Result
  else
    LastChild.NextSibling := Result;
  LastChild := Result;
end;

function TNodeStack.Get(I: Integer): TNode;
begin
  Result := Items[I];
end;

procedure TNodeStack.Put(I: Integer; N: TNode);
begin
  if I >= Length(Items) then
    SetLength(Items, 2 * I + 16);
  Items[I] := N;
end;

{ Byte by byte into a string that is never converted: the escapes are ASCII. }
function Escaped(const S: string): RawByteString;
const
  Hex: array[0..15] of AnsiChar = '0123456789ABCDEF';
var
  Bytes: RawByteString;
  I, J: Integer;
  B: Byte;
begin
  Bytes := UTF8Encode(S);
  SetLength(Result, 4 * Length(Bytes));
  J := 0;
  for I := 1 to Length(Bytes) do
  begin
    B := Ord(Bytes[I]);
    if (B >= $20) and (B <= $7E) and (B <> Ord('\')) then
    begin
      Inc(J);
      Result[J] := Bytes[I];
    end
    else
    begin
      Result[J + 1] := '\';
      Result[J + 2] := 'x';
      Result[J + 3] := Hex[B shr 4];
      Result[J + 4] := Hex[B and 15];
      Inc(J, 4);
    end;
  end;
  SetLength(Result, J);
end;

const
  KindName: array[TNodeType] of RawByteString = ('normal', 'tickable');

{ Depth-first, parents first, without recursion (see nodetree.pas). }
procedure PrintTree(Root: TNode);
var
  N: TNode;
  Depth: Integer;
begin
  N := Root;
  Depth := 0;
  while N <> nil do
  begin
    WriteLn(Depth, ' ', KindName[N.NodeType], ' ', Ord(N.Tick), ' ',
      Ord(N.Open), ' ', Ord(N.WasOpen), ' ', Escaped(N.Text));
    if N.FirstChild <> nil then
    begin
      N := N.FirstChild;
      Inc(Depth);
    end
    else
    begin
      while (N <> Root) and (N.NextSibling = nil) do
      begin
        N := N.Parent;
        Dec(Depth);
      end;
      if N = Root then
        N := nil
      else
        N := N.NextSibling;
    end;
  end;
end;

{ Children first, without recursion (see nodetree.pas). }
procedure FreeTree(Root: TNode);
var
  N, Next: TNode;
begin
  N := Root;
  while N <> nil do
    if N.FirstChild <> nil then
    begin
      Next := N.FirstChild;
      N.FirstChild := Next.NextSibling;
      N := Next;
    end
    else
    begin
      if N = Root then
        Next := nil
      else
        Next := N.Parent;
      N.Free;
      N := Next;
    end;
end;

procedure RebuildAndPrint(Build: TBuildProc);
var
  Root: TNode;
begin
  Root := TNode.Create('');
  Node := Root;
  Build;
  if (NSP <> 0) or (Node <> Root) then
  begin
    WriteLn(StdErr, 'host: the statements left the node stack unbalanced');
    Halt(1);
  end;
  PrintTree(Root);
  FreeTree(Root);
end;

end.

select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_HJDJ'
  order by  v